#include "service/base/parallel.h"

#include "service/base/limits.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <exception>

namespace kestrium::service {
namespace {

using boost::system::error_code;

// A counting semaphore for coroutines: a taken place is a value in the channel's buffer, so
// taking one waits while the buffer is full and giving one back makes room.
using Places = boost::asio::experimental::concurrent_channel<void(error_code)>;

// What the tasks of one WSParallel call share. Held by every task, so that a task that outlives
// the call (its io_context torn down mid-batch) still finds it.
struct Batch {
  Batch(const boost::asio::any_io_executor& executor, MachineOperation call, std::shared_ptr<http::WsConnection> ws,
        http::MessageType messageType)
      : places(executor, kBatchWindow), call(std::move(call)), ws(std::move(ws)), messageType(messageType) {}

  Places places;
  MachineOperation call;
  std::shared_ptr<http::WsConnection> ws;
  http::MessageType messageType;
};

// Gives the task's place back however the task ends.
class Place {
 public:
  explicit Place(std::shared_ptr<Batch> batch) : batch_(std::move(batch)) {}
  ~Place() { batch_->places.try_receive([](error_code) {}); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

 private:
  std::shared_ptr<Batch> batch_;
};

awaitable<void> takePlace(Batch& batch) { co_await batch.places.async_send(error_code{}, boost::asio::use_awaitable); }

awaitable<void> machineTask(std::shared_ptr<Batch> batch, std::string ip) {
  const Place place(batch);
  std::string result = co_await batch->call(std::move(ip));
  // A client that has left makes the send fail; the command goes on regardless.
  co_await batch->ws->Send(batch->messageType, std::move(result));
}

void reportFailedTask(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "batch task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "batch task failed\n");
  }
}

}  // namespace

awaitable<void> WSParallel(std::vector<std::string> ips, MachineOperation call, std::shared_ptr<http::WsConnection> ws,
                           http::MessageType messageType) {
  if (ips.empty()) co_return;
  const auto executor = co_await boost::asio::this_coro::executor;
  auto batch = std::make_shared<Batch>(executor, std::move(call), std::move(ws), messageType);
  for (auto& ip : ips) {
    co_await takePlace(*batch);
    boost::asio::co_spawn(executor, machineTask(batch, std::move(ip)), reportFailedTask);
  }
  // Holding every place means no task is left running.
  for (std::size_t i = 0; i < kBatchWindow; ++i) co_await takePlace(*batch);
}

FamilyAddresses SplitIPWithType(const std::vector<payload::IPType>& ipTypes) {
  FamilyAddresses split;
  for (const auto& entry : ipTypes) {
    if (entry.Type == "kr5") {
      split.kr5.push_back(entry.Ip);
    } else if (entry.Type == "krx") {
      split.krx.push_back(entry.Ip);
    }
  }
  return split;
}

}  // namespace kestrium::service

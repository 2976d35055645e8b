#include "service/base/parallel.h"

#include "service/base/limits.h"
#include "service/base/places.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <exception>
#include <memory>

namespace kestrium::service {
namespace {

// What the tasks of one WSParallel call share. Held by every task, so that a task that outlives
// the call (its io_context torn down mid-batch) still finds it.
struct Batch {
  Batch(const boost::asio::any_io_executor& executor, MachineOperation call, MachineReport report)
      : places(executor, kBatchWindow), call(std::move(call)), report(std::move(report)) {}

  Places places;
  MachineOperation call;
  MachineReport report;
};

awaitable<void> machineTask(std::shared_ptr<Batch> batch, Places::Place place, std::string ip) {
  // Given back before `batch` can go, whatever the order in which parameters are destroyed.
  const Places::Place held = std::move(place);
  const bool ok = co_await batch->call(ip);
  co_await batch->report(std::move(ip), ok);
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

awaitable<void> WSParallel(std::vector<std::string> ips, MachineOperation call, MachineReport report) {
  if (ips.empty()) co_return;
  const auto executor = co_await boost::asio::this_coro::executor;
  auto batch = std::make_shared<Batch>(executor, std::move(call), std::move(report));
  for (auto& ip : ips) {
    Places::Place place = co_await batch->places.Take();
    boost::asio::co_spawn(executor, machineTask(batch, std::move(place), std::move(ip)), reportFailedTask);
  }
  // Holding every place means no task is left running.
  std::vector<Places::Place> all;
  for (std::size_t i = 0; i < kBatchWindow; ++i) all.push_back(co_await batch->places.Take());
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

#include "service/base/parallel.h"

#include "service/base/limits.h"
#include "utils/response_model/response.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;
using http::MessageType;
using http::WsMessage;

// A session's connection that keeps what is sent; every send fails once the client has "left".
class RecordingConnection final : public http::WsConnection {
 public:
  awaitable<common::Result<WsMessage>> Read() override { co_return common::MakeError("not read in these tests"); }
  awaitable<boost::system::error_code> Send(MessageType type, std::string data) override {
    if (clientLeft) co_return boost::asio::error::broken_pipe;
    sent.push_back({type, std::move(data)});
    co_return boost::system::error_code{};
  }
  void Close() override {}

  bool clientLeft = false;
  std::vector<WsMessage> sent;
};

// An operation that takes `delay(ip)` per machine and counts how many run at once.
struct CountingOperation {
  std::function<std::chrono::milliseconds(const std::string&)> delay = [](const std::string&) { return 20ms; };
  int running = 0;
  int peak = 0;
  std::map<std::string, int> calls;

  MachineOperation Call() {
    return [this](std::string ip) -> awaitable<std::string> {
      ++calls[ip];
      peak = std::max(peak, ++running);
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay(ip));
      co_await timer.async_wait(boost::asio::use_awaitable);
      --running;
      co_return utils::WSIPSuccess(ip);
    };
  }
};

// Runs WSParallel to its end on an io_context of this thread; true when it returned.
bool runParallel(std::vector<std::string> ips, CountingOperation& operation, std::shared_ptr<RecordingConnection> ws,
                 MessageType type = MessageType::kText) {
  boost::asio::io_context io;
  bool returned = false;
  boost::asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        co_await WSParallel(std::move(ips), operation.Call(), ws, type);
        returned = true;
      },
      boost::asio::detached);
  io.run();
  return returned;
}

std::vector<std::string> addresses(int count) {
  std::vector<std::string> ips;
  for (int i = 0; i < count; ++i) ips.push_back("127.1.3." + std::to_string(i));
  return ips;
}

TEST(WSParallelTest, RunsEveryAddressWithAtMostTheWindowAtOnce) {
  CountingOperation operation;
  auto ws = std::make_shared<RecordingConnection>();
  ASSERT_TRUE(runParallel(addresses(250), operation, ws));
  EXPECT_EQ(operation.peak, static_cast<int>(kBatchWindow));
  EXPECT_EQ(operation.running, 0);
  ASSERT_EQ(ws->sent.size(), 250u);
  for (const auto& ip : addresses(250)) {
    EXPECT_EQ(operation.calls[ip], 1) << ip;
    EXPECT_EQ(std::count_if(ws->sent.begin(), ws->sent.end(),
                            [&](const WsMessage& m) { return m.data == utils::WSIPSuccess(ip); }),
              1)
        << ip;
  }
}

TEST(WSParallelTest, SendsInFinishingOrderWithTheRequestsMessageType) {
  CountingOperation operation;
  const std::map<std::string, std::chrono::milliseconds> delays = {{"a", 90ms}, {"b", 10ms}, {"c", 50ms}};
  operation.delay = [&](const std::string& ip) { return delays.at(ip); };
  auto ws = std::make_shared<RecordingConnection>();
  ASSERT_TRUE(runParallel({"a", "b", "c", "b"}, operation, ws, MessageType::kBinary));
  std::vector<std::string> order;
  for (const auto& message : ws->sent) {
    EXPECT_EQ(message.type, MessageType::kBinary);
    order.push_back(message.data);
  }
  const std::vector<std::string> expected = {utils::WSIPSuccess("b"), utils::WSIPSuccess("b"), utils::WSIPSuccess("c"),
                                             utils::WSIPSuccess("a")};
  EXPECT_EQ(order, expected);
}

TEST(WSParallelTest, FailedSendsLeaveNoMachineOut) {
  CountingOperation operation;
  auto ws = std::make_shared<RecordingConnection>();
  ws->clientLeft = true;
  ASSERT_TRUE(runParallel(addresses(150), operation, ws));
  EXPECT_EQ(operation.calls.size(), 150u);
  EXPECT_TRUE(ws->sent.empty());
}

TEST(WSParallelTest, EmptyListReturnsAtOnce) {
  CountingOperation operation;
  auto ws = std::make_shared<RecordingConnection>();
  ASSERT_TRUE(runParallel({}, operation, ws));
  EXPECT_TRUE(operation.calls.empty());
  EXPECT_TRUE(ws->sent.empty());
}

TEST(SplitIPWithTypeTest, ExactFamiliesInRequestOrderWithDuplicates) {
  const std::vector<payload::IPType> request = {
      {"127.1.5.1", "kr5"}, {"127.1.5.2", "krx"}, {"127.1.5.3", "KR5"}, {"127.1.5.4", ""},
      {"127.1.5.5", "kr5"}, {"127.1.5.1", "kr5"}, {"127.1.5.6", "krx "}, {"127.1.5.7", "krx"},
  };
  const FamilyAddresses split = SplitIPWithType(request);
  EXPECT_EQ(split.kr5, (std::vector<std::string>{"127.1.5.1", "127.1.5.5", "127.1.5.1"}));
  EXPECT_EQ(split.krx, (std::vector<std::string>{"127.1.5.2", "127.1.5.7"}));
}

}  // namespace
}  // namespace kestrium::service

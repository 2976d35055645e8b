// SPDX-License-Identifier: Apache-2.0
#include "service/base/parallel.h"

#include "service/base/limits.h"
#include "support/capturing_sink.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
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

// An operation that takes `delay(ip)` per machine and counts how many run at once; the odd
// machines (by the last digit of their address) refuse the command.
struct CountingOperation {
  std::function<std::chrono::milliseconds(const std::string&)> delay = [](const std::string&) { return 20ms; };
  int running = 0;
  int peak = 0;
  std::map<std::string, int> calls;

  MachineOperation Call() {
    return [this](std::string ip) -> awaitable<bool> {
      ++calls[ip];
      peak = std::max(peak, ++running);
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay(ip));
      co_await timer.async_wait(boost::asio::use_awaitable);
      --running;
      co_return (ip.back() - '0') % 2 == 0;
    };
  }
};

struct Outcome {
  std::string ip;
  bool ok;
  bool operator==(const Outcome&) const = default;
};

// Runs WSParallel to its end on an io_context of this thread; true when it returned. The report
// takes `reportDelay` per outcome, as a slow client would.
bool runParallel(std::vector<std::string> ips, CountingOperation& operation, std::vector<Outcome>& reported,
                 std::chrono::milliseconds reportDelay = 0ms) {
  boost::asio::io_context io;
  test::CapturingSink lines;
  bool returned = false;
  MachineReport report = [&](std::string ip, bool ok) -> awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, reportDelay);
    co_await timer.async_wait(boost::asio::use_awaitable);
    reported.push_back({std::move(ip), ok});
  };
  boost::asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        co_await WSParallel(lines, std::move(ips), operation.Call(), report);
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
  // Long enough for the whole window to start before the first call ends, even on a slow machine.
  operation.delay = [](const std::string&) { return 200ms; };
  std::vector<Outcome> reported;
  ASSERT_TRUE(runParallel(addresses(250), operation, reported));
  EXPECT_EQ(operation.peak, static_cast<int>(kBatchWindow));
  EXPECT_EQ(operation.running, 0);
  ASSERT_EQ(reported.size(), 250u);
  for (const auto& ip : addresses(250)) {
    EXPECT_EQ(operation.calls[ip], 1) << ip;
    const Outcome expected{ip, (ip.back() - '0') % 2 == 0};
    EXPECT_EQ(std::count(reported.begin(), reported.end(), expected), 1) << ip;
  }
}

TEST(WSParallelTest, ReportsInFinishingOrder) {
  CountingOperation operation;
  const std::map<std::string, std::chrono::milliseconds> delays = {{"a0", 90ms}, {"b1", 10ms}, {"c2", 50ms}};
  operation.delay = [&](const std::string& ip) { return delays.at(ip); };
  std::vector<Outcome> reported;
  ASSERT_TRUE(runParallel({"a0", "b1", "c2", "b1"}, operation, reported));
  EXPECT_EQ(reported, (std::vector<Outcome>{{"b1", false}, {"b1", false}, {"c2", true}, {"a0", true}}));
}

TEST(WSParallelTest, ReturnsOnlyOnceEveryOutcomeIsReported) {
  // A slow report holds its machine's place: the window still bounds the machines at once, and
  // nothing is reported after the runner has returned.
  CountingOperation operation;
  operation.delay = [](const std::string&) { return 1ms; };
  std::vector<Outcome> reported;
  ASSERT_TRUE(runParallel(addresses(150), operation, reported, 30ms));
  EXPECT_EQ(operation.calls.size(), 150u);
  EXPECT_EQ(reported.size(), 150u);
}

TEST(WSParallelTest, EmptyListReturnsAtOnce) {
  CountingOperation operation;
  std::vector<Outcome> reported;
  ASSERT_TRUE(runParallel({}, operation, reported));
  EXPECT_TRUE(operation.calls.empty());
  EXPECT_TRUE(reported.empty());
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

// SPDX-License-Identifier: Apache-2.0
#include "transport/blocking_pool.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrium::transport {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPoolTest, TwoBatchesOfOneHundredCallsRunAtOnce) {
  // Every call blocks until all of them have started: only a pool that runs them all at once
  // lets them finish before their 10 s bound.
  constexpr int kCalls = 200;
  BlockingPool pool;
  std::atomic<int> started{0};
  int finished = 0;
  std::thread::id resumedOn;
  boost::asio::io_context io;
  for (int i = 0; i < kCalls; ++i) {
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          auto waitForAll = [&started] {
            ++started;
            for (int wait = 0; wait < 1000 && started < kCalls; ++wait) std::this_thread::sleep_for(10ms);
            return started.load() == kCalls;
          };
          const bool allStarted = co_await pool.Run(std::move(waitForAll));
          if (allStarted) ++finished;
          resumedOn = std::this_thread::get_id();
        },
        boost::asio::detached);
  }
  io.run();
  EXPECT_EQ(finished, kCalls);
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace kestrium::transport

// SPDX-License-Identifier: Apache-2.0
// The spool budget: reservations wait, in arrival order, until they fit, and a reservation larger
// than the whole budget fails at once.
#include "http/spool_budget.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrium::http {
namespace {

class SpoolBudgetTest : public ::testing::Test {
 protected:
  boost::asio::io_context io_;
  SpoolBudget budget_{100};
  std::vector<std::string> granted_;  // in the order the reservations were made
  std::vector<std::optional<SpoolBudget::Reservation>> held_ = std::vector<std::optional<SpoolBudget::Reservation>>(8);

  // Reserves `bytes` as `name` and keeps the reservation in held_[slot].
  void reserve(std::string name, std::uint64_t bytes, std::size_t slot) {
    boost::asio::co_spawn(
        io_,
        [this, name, bytes, slot]() -> boost::asio::awaitable<void> {
          auto room = co_await budget_.Reserve(bytes);
          if (!room) {
            granted_.push_back(name + " failed: " + room.error().text);
            co_return;
          }
          held_[slot].emplace(std::move(*room));
          granted_.push_back(name);
        },
        boost::asio::detached);
    poll();
  }

  void release(std::size_t slot) {
    held_[slot].reset();
    poll();
  }

  // Runs what is ready (the context stops whenever it runs out of work).
  void poll() {
    io_.restart();
    io_.poll();
  }
};

TEST_F(SpoolBudgetTest, WaitsForRoomInArrivalOrder) {
  reserve("a", 60, 0);
  reserve("b", 60, 1);  // does not fit beside a
  reserve("c", 10, 2);  // would fit, but waits behind b
  EXPECT_EQ(granted_, (std::vector<std::string>{"a"}));
  EXPECT_EQ(budget_.Reserved(), 60u);

  release(0);
  EXPECT_EQ(granted_, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(budget_.Reserved(), 70u);

  release(1);
  release(2);
  EXPECT_EQ(budget_.Reserved(), 0u);
  reserve("whole budget", 100, 3);
  EXPECT_EQ(granted_.back(), "whole budget");
}

TEST_F(SpoolBudgetTest, RefusesMoreThanTheWholeBudgetAtOnce) {
  reserve("a", 60, 0);
  reserve("too big", 101, 1);
  EXPECT_EQ(granted_, (std::vector<std::string>{
                          "a", "too big failed: the upload of 101 bytes is larger than the spool budget of 100 bytes"}));
  EXPECT_EQ(budget_.Reserved(), 60u);
}

TEST_F(SpoolBudgetTest, AWaiterThatGoesAwayLetsTheNextOneIn) {
  reserve("a", 60, 0);
  {
    // A second io_context's coroutine waits and is destroyed with its context.
    boost::asio::io_context other;
    boost::asio::co_spawn(
        other, [this]() -> boost::asio::awaitable<void> { auto room = co_await budget_.Reserve(90); },
        boost::asio::detached);
    other.poll();
  }
  reserve("b", 40, 1);
  EXPECT_EQ(granted_, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace kestrium::http

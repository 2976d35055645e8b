#include "service/scan/collect.h"

#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::RunCoroutine;

TEST(GetStatTest, EveryAddressAtOnceResultsInAddressOrder) {
  // Later addresses answer first; the odd ones have no machine.
  const std::vector<std::string> group = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
  int running = 0;
  int peak = 0;
  std::vector<std::string> finished;
  AddressTask task = [&](std::string address) -> awaitable<std::optional<json>> {
    ++running;
    peak = std::max(peak, running);
    const auto rank = std::find(group.begin(), group.end(), address) - group.begin();
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(10 * (std::ssize(group) - rank)));
    co_await timer.async_wait(boost::asio::use_awaitable);
    --running;
    finished.push_back(address);
    if (rank % 2 == 0) co_return std::nullopt;
    co_return json{{"type", "kr5"}, {"rank", rank}};
  };

  const std::vector<json> records = RunCoroutine(getStat(group, task));

  EXPECT_EQ(peak, static_cast<int>(group.size()));
  EXPECT_EQ(finished.front(), group.back());
  EXPECT_EQ(records, (std::vector<json>{{{"ip", "10.0.0.2"}, {"rank", 1}, {"type", "kr5"}},
                                        {{"ip", "10.0.0.4"}, {"rank", 3}, {"type", "kr5"}}}));
}

TEST(GetStatTest, NothingFoundAndEmptyGroupGiveEmptyLists) {
  AddressTask nothing = [](std::string) -> awaitable<std::optional<json>> { co_return std::nullopt; };
  EXPECT_TRUE(RunCoroutine(getStat({"10.0.0.1", "10.0.0.2"}, nothing)).empty());
  EXPECT_TRUE(RunCoroutine(getStat({}, nothing)).empty());
}

TEST(ReadCgminerRepliesTest, StopsAtTheFirstFailingCommand) {
  struct Case {
    std::string failing;  // the command that fails; "" for none
    std::vector<std::string> kept;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"", {"devdetails", "pools", "stats", "summary"}, {"stats", "summary", "pools", "devdetails"}},
      {"stats", {}, {"stats"}},
      {"summary", {"stats"}, {"stats", "summary"}},
      {"pools", {"stats", "summary"}, {"stats", "summary", "pools"}},
      {"devdetails", {"pools", "stats", "summary"}, {"stats", "summary", "pools", "devdetails"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("failing: " + c.failing);
    std::vector<std::string> sent;
    CgminerCommandFn command = [&](std::string address, std::string name,
                                   std::string argument) -> awaitable<common::Result<json>> {
      EXPECT_EQ(address, "10.0.0.9");
      EXPECT_EQ(argument, "");
      sent.push_back(name);
      if (name == c.failing) co_return common::MakeError("connect: Connection refused");
      co_return common::Result<json>(boost::system::in_place_value,
                                     json{{"STATUS", json::array({{{"STATUS", "S"}}})}, {"command", name}});
    };
    json record = {{"type", "krx"}};
    RunCoroutine([&]() -> awaitable<bool> {
      co_await ReadCgminerReplies(record, "10.0.0.9", command);
      co_return true;
    }());

    EXPECT_EQ(sent, c.sent);
    std::vector<std::string> kept;
    for (const auto& [name, reply] : record.items()) {
      if (name == "type") continue;
      kept.push_back(name);
      EXPECT_EQ(reply, (json{{"STATUS", json::array({{{"STATUS", "S"}}})}, {"command", name}}));
    }
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "service/scan/collect.h"

#include "service/reading/reading.h"

#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::RunCoroutine;

// Runs the collecting step against in-memory tasks, so no network is involved. getStat gets a
// group of addresses and a coroutine that answers for one address; CompleteRecord gets a
// half-filled record and a command function that fails as a table says. Both are coroutines, so
// RunCoroutine drives them to their end before the checks. The lambdas write what they saw into
// locals captured by reference, and the checks compare those locals with the returned data.
TEST(GetStatTest, EveryAddressAtOnceResultsInAddressOrder) {
  // Later addresses answer first; the odd ones have no machine.
  const std::vector<std::string> group = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
  int running = 0;
  int peak = 0;
  std::vector<std::string> finished;
  AddressTask task = [&](std::string address) -> awaitable<std::optional<json>> {
    ++running;
    // Counted before the first suspension, so the peak reaches 5 only if all five tasks have
    // started before the first of them finishes.
    peak = std::max(peak, running);
    const auto rank = std::find(group.begin(), group.end(), address) - group.begin();
    // The wait shrinks as the rank grows: rank 0 waits 10 * (5 - 0) = 50 ms, rank 4 only 10 ms.
    // Tasks therefore finish in roughly the reverse of address order, which is what makes the
    // order of the results worth checking.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(10 * (std::ssize(group) - rank)));
    co_await timer.async_wait(boost::asio::use_awaitable);
    --running;
    finished.push_back(address);
    // Ranks 0, 2 and 4 (addresses .1, .3 and .5) give nothing, which leaves ranks 1 and 3, the
    // addresses .2 and .4.
    if (rank % 2 == 0) co_return std::nullopt;
    co_return json{{"type", "kr5"}, {"rank", rank}};
  };

  const std::vector<json> records = RunCoroutine(getStat(group, task));

  EXPECT_EQ(peak, static_cast<int>(group.size()));
  EXPECT_EQ(finished.front(), group.back());
  // The task returned only type and rank; getStat is expected to add the "ip" member itself and to
  // drop the empty answers.
  EXPECT_EQ(records, (std::vector<json>{{{"ip", "10.0.0.2"}, {"rank", 1}, {"type", "kr5"}},
                                        {{"ip", "10.0.0.4"}, {"rank", 3}, {"type", "kr5"}}}));
}

TEST(GetStatTest, NothingFoundAndEmptyGroupGiveEmptyLists) {
  AddressTask nothing = [](std::string) -> awaitable<std::optional<json>> { co_return std::nullopt; };
  // Two ways to an empty list: tasks that all ran and found nothing, and a group for which there
  // is no task to run.
  EXPECT_TRUE(RunCoroutine(getStat({"10.0.0.1", "10.0.0.2"}, nothing)).empty());
  EXPECT_TRUE(RunCoroutine(getStat({}, nothing)).empty());
}

TEST(CompleteRecordTest, EachCommandOnItsOwnUntilTheMachineIsNotReached) {
  using common::ErrorCode;
  struct Case {
    std::map<std::string, ErrorCode> failing;  // command -> how it fails
    // In name order, since nlohmann::json iterates object members sorted by key; sent below is in
    // the order of the calls.
    std::vector<std::string> kept;
    std::vector<std::string> sent;
    json errors;  // why each command left out failed
  };
  const std::vector<Case> cases = {
      {{}, {"devdetails", "pools", "stats", "summary"}, {"stats", "summary", "pools", "devdetails"}, json::object()},
      // The machine answered, uselessly: the next commands still run.
      {{{"stats", ErrorCode::kUndecodable}, {"pools", ErrorCode::kEmptyReply}},
       {"devdetails", "summary"},
       {"stats", "summary", "pools", "devdetails"},
       {{"stats", "kUndecodable"}, {"pools", "kEmptyReply"}}},
      {{{"summary", ErrorCode::kCutShort}, {"devdetails", ErrorCode::kTooLarge}},
       {"pools", "stats"},
       {"stats", "summary", "pools", "devdetails"},
       {{"summary", "kCutShort"}, {"devdetails", "kTooLarge"}}},
      // Not reached: the later commands are not sent.
      {{{"stats", ErrorCode::kRefused}},
       {},
       {"stats"},
       {{"stats", "kRefused"},
        {"summary", "not sent: \"stats\" did not reach the machine"},
        {"pools", "not sent: \"stats\" did not reach the machine"},
        {"devdetails", "not sent: \"stats\" did not reach the machine"}}},
      {{{"summary", ErrorCode::kEmptyReply}, {"pools", ErrorCode::kTimedOut}},
       {"stats"},
       {"stats", "summary", "pools"},
       {{"summary", "kEmptyReply"}, {"pools", "kTimedOut"}, {"devdetails", "not sent: \"pools\" did not reach the machine"}}},
  };
  // The name becomes the error's text, which is what ends up in errors. A case that uses another
  // code needs a row here too, because at() throws for a missing key.
  const std::map<ErrorCode, std::string> codeNames = {
      {ErrorCode::kUndecodable, "kUndecodable"}, {ErrorCode::kEmptyReply, "kEmptyReply"},
      {ErrorCode::kCutShort, "kCutShort"},       {ErrorCode::kTooLarge, "kTooLarge"},
      {ErrorCode::kRefused, "kRefused"},         {ErrorCode::kTimedOut, "kTimedOut"},
  };
  for (const Case& c : cases) {
    // The expected errors serve as the label of the case in a failure message; the case without
    // failures shows {}.
    SCOPED_TRACE(json(c.errors).dump());
    std::vector<std::string> sent;
    CgminerCommandFn command = [&](std::string address, std::string name,
                                   std::string argument) -> awaitable<common::Result<json>> {
      // EXPECT and not ASSERT: a fatal assertion expands to a plain return, which a coroutine may
      // not contain.
      EXPECT_EQ(address, "10.0.0.9");
      EXPECT_EQ(argument, "");
      sent.push_back(name);
      if (const auto failing = c.failing.find(name); failing != c.failing.end()) {
        co_return common::MakeError(failing->second, codeNames.at(failing->second));
      }
      co_return common::Result<json>(boost::system::in_place_value,
                                     json{{"STATUS", json::array({{{"STATUS", "S"}}})}, {"command", name}});
    };
    json record = {{"type", "krx"}};
    json errors = json::object();
    // The coroutine reaches its captures through the closure, which is a temporary. It lives until
    // the end of the full expression, so it outlasts the run inside RunCoroutine.
    RunCoroutine([&]() -> awaitable<bool> {
      co_await CompleteRecord(record, "10.0.0.9", command, &errors);
      co_return true;
    }());

    EXPECT_EQ(sent, c.sent);
    std::vector<std::string> kept;
    for (const auto& [name, reply] : record.items()) {
      // "type" was there from the start and "reading" is derived, so neither is a command's reply.
      // What remains must be the replies, stored whole under the command's name.
      if (name == "type" || name == "reading") continue;
      kept.push_back(name);
      EXPECT_EQ(reply, (json{{"STATUS", json::array({{{"STATUS", "S"}}})}, {"command", name}}));
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(errors, c.errors);
    // Holds for every case, even the one where "stats" is refused and the record has no reply at
    // all: a reading is still written.
    EXPECT_EQ(record["reading"], ReadingJson(ReadingOf(record)));
  }
}

}  // namespace
}  // namespace kestrium::service

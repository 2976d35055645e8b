// SPDX-License-Identifier: Apache-2.0
#include "service/base/cgminer_api.h"
#include "service/base/limits.h"

#include "support/local_server.h"
#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::Connection;
using test::LocalServer;
using test::RunCoroutine;

// Answers the n-th connection (from 0) with replies[n], or the last one beyond, each closed by a NUL.
LocalServer::Serve replying(std::vector<std::string> replies, std::atomic<int>& served) {
  // The replies are copied into the handler, but the counter is held by reference, so it must
  // outlive the server. The tests declare it before their LocalServer, which is therefore
  // destroyed first.
  return [replies, &served](Connection& connection) {
    const int n = served++;
    connection.ReadSome();
    // The list must hold at least one reply, since the index is capped at size minus one. With a
    // single reply, connections 0, 1 and 2 all get replies[0].
    const std::string& reply = replies[std::min<std::size_t>(n, replies.size() - 1)];
    // The count constructor is needed: appending the literal "\0" would add nothing, because a C
    // string ends at its first NUL.
    connection.Write(reply + std::string(1, '\0'));
    connection.Close();
  };
}

// The request, read up to its line end (a server that reads lines answers only then).
std::string readLine(Connection& connection) {
  std::string request;
  // One read may return only part of the line, so pieces are joined until a newline turns up. An
  // empty piece ends the loop too, and the caller then gets a request without its newline, which
  // fails the comparison in the test.
  while (request.find('\n') == std::string::npos) {
    const std::string piece = connection.ReadSome();
    if (piece.empty()) break;
    request += piece;
  }
  return request;
}

// Every way machines in the field answer, as bytes written by hand: how the reply is framed, and
// how its JSON is broken. A reply that arrived whole is read once, whatever it holds.
TEST(CgminerApiTest, ReaderTakesTheRepliesOfEveryDialect) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  using common::ErrorCode;
  const std::string nul(1, '\0');
  struct Case {
    std::string name;
    std::string bytes;
    bool closeAfter;                               // else the connection stays open after the bytes
    std::variant<json, ErrorCode> outcome;         // members expected (by JSON pointer), or the error
    // Stays 1 unless a failure is one that is tried again; only the cut-short case sets it higher.
    int connections = 1;
  };
  // Indexes in the expected pointers show what a repair did to the array: a leading comma adds no
  // element, so the first object stays at 0, and objects without a comma between them become
  // separate elements. Bare nan and inf turn into null, while the quoted "nan" stays text. In the
  // apostrophe case \' becomes a plain apostrophe, but \\' is an escaped backslash followed by an
  // apostrophe and keeps its backslash.
  const std::vector<Case> cases = {
      {"clean", R"({"STATUS":[{"STATUS":"S"}],"STATS":[{"Type":"T1"},{"GHS 5s":1.5}],"id":1})" + nul, false,
       json{{"/STATS/0/Type", "T1"}, {"/STATS/1/GHS 5s", 1.5}}},
      {"no comma between objects", R"({"STATS":[{"Type":"T1"}{"ID":"B0"} {"ID":"B1"}],"id":1})" + nul, false,
       json{{"/STATS/1/ID", "B0"}, {"/STATS/2/ID", "B1"}, {"/id", 1}}},
      {"comma after a bracket", R"({"STATS":[,{"Type":"T1"}],"id":1})" + nul, false, json{{"/STATS/0/Type", "T1"}}},
      {"non-numbers",
       R"({"SUMMARY":[{"MHS 5s":nan,"MHS av":inf,"Utility":-inf,"A":NaN,"B":Infinity,"C":-Infinity,"MHS 5m":12.5,"T":"nan"}]})" + nul,
       false,
       json{{"/SUMMARY/0/MHS 5s", nullptr}, {"/SUMMARY/0/MHS av", nullptr}, {"/SUMMARY/0/Utility", nullptr},
            {"/SUMMARY/0/A", nullptr}, {"/SUMMARY/0/B", nullptr}, {"/SUMMARY/0/C", nullptr},
            {"/SUMMARY/0/MHS 5m", 12.5}, {"/SUMMARY/0/T", "nan"}}},
      {"escaped apostrophes", R"({"SUMMARY":[{"Version":"\'1.2\' \\'"}]})" + nul, false,
       json{{"/SUMMARY/0/Version", "'1.2' \\'"}}},
      {"raw control characters", "{\"POOLS\":[{\"URL\":\"stratum+tcp://pool:3333\",\"Last Share Time\":\"0:00:02\n\",\"T\":\"a\tb\x01\"}]}" + nul,
       false,
       json{{"/POOLS/0/URL", "stratum+tcp://pool:3333"}, {"/POOLS/0/Last Share Time", "0:00:02\n"},
            {"/POOLS/0/T", "a\tb\x01"}}},
      {"bytes after the object", "{\"SUMMARY\":[{\"MHS 5s\":1}],\"id\":1}\x01\x02stray}]" + nul, false,
       json{{"/SUMMARY/0/MHS 5s", 1}}},
      {"every quirk at once",
       "{\"STATS\":[,{\"Type\":\"T1\"}{\"Rate\":nan,\"Note\":\"\\'x\\'\ny\"}],\"id\":1} {\"id\":2}" + nul, false,
       json{{"/STATS/1/Rate", nullptr}, {"/STATS/1/Note", "'x'\ny"}, {"/id", 1}}},
      {"closed without a NUL", R"({"id":1})", true, json{{"/id", 1}}},
      {"closed without a NUL, bytes after the object", R"({"id":1}garbage)", true, json{{"/id", 1}}},
      {"a line end, the connection left open", "{\"STATS\":[{\"Type\":\"T1\"}]}\r\n", false,
       json{{"/STATS/0/Type", "T1"}}},
      {"a lone NUL", nul, false, ErrorCode::kEmptyReply},
      {"closed before any byte", "", true, ErrorCode::kEmptyReply},
      {"an array", R"([{"id":1}])" + nul, false, ErrorCode::kUndecodable},
      {"broken past repair", R"({"a":nan,,"b":1})" + nul, false, ErrorCode::kUndecodable},
      // Cut short: the connection ended inside the value. Tried again, as a connection failure is.
      {"cut short", R"({"STATS":[{"Type":"T1"},)", true, ErrorCode::kCutShort, kCgminerAttempts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> requests;
    std::mutex mutex;
    LocalServer server([&](Connection& connection) {
      const std::string request = readLine(connection);
      {
        // Held only for the append: the handler may afterwards wait a long time for the client,
        // and the test takes the same mutex to check the requests.
        std::lock_guard lock(mutex);
        requests.push_back(request);
      }
      if (!c.bytes.empty()) connection.Write(c.bytes);
      if (c.closeAfter) {
        connection.Close();
      } else {
        // Holds the connection open until the client ends it, so the reader has to recognise the
        // end of the reply from the bytes alone. One that waited for a close would wait for a
        // server that is waiting for it.
        connection.ReadToEnd();
      }
    });
    // Every case may use all its attempts, so the connection count below tells a reply that was
    // accepted or refused at once from one that was tried again.
    auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "stats", "", kCgminerAttempts));
    if (const auto* members = std::get_if<json>(&c.outcome)) {
      ASSERT_TRUE(reply.has_value()) << reply.error().text;
      for (const auto& [pointer, value] : members->items()) {
        // at() throws when the path is missing. The [] operator would insert a null there, and a
        // member that was lost would pass for one repaired to null.
        EXPECT_EQ(reply->at(json::json_pointer(pointer)), value) << pointer;
      }
    } else {
      ASSERT_FALSE(reply.has_value()) << reply->dump();
      EXPECT_EQ(reply.error().code, std::get<ErrorCode>(c.outcome)) << reply.error().text;
    }
    EXPECT_EQ(server.Connections(), c.connections);
    std::lock_guard lock(mutex);
    // Holds for each attempt, so a retry sends the same line again. The empty parameter adds no
    // member to the request.
    for (const std::string& request : requests) EXPECT_EQ(request, "{\"command\":\"stats\"}\n");
  }
}

TEST(CgminerApiTest, AReplyStillBrokenAfterTheRepairsNamesThem) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  std::atomic<int> served{0};
  // Dropping the comma after the bracket and replacing nan still leaves two commas before "c", so
  // parsing fails after both repairs. The error keeps the parser's own message in front and lists
  // the repairs after it.
  LocalServer server(replying({R"({"a":[,1],"b":nan,,"c":2})"}, served));
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "stats", "", kCgminerAttempts));
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().text.starts_with("[json.exception.parse_error")) << reply.error().text;
  EXPECT_TRUE(reply.error().text.ends_with(" (after the repairs: leading commas, non-numbers)")) << reply.error().text;
}

TEST(CgminerApiTest, AReplyCutShortIsTriedAgain) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  std::atomic<int> served{0};
  LocalServer server([&served](Connection& connection) {
    const int n = served++;
    connection.ReadSome();
    // The NUL belongs to the second reply alone: the first connection gets half a value and then a
    // close, the next a whole object.
    connection.Write(n == 0 ? std::string(R"({"STATUS":[{"STA)") : std::string(R"({"id":1})") + '\0');
    connection.Close();
  });
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "pools", "", kCgminerAttempts));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ((*reply)["id"], 1);
  // Two connections, though more attempts may be allowed: the first whole reply ends the retries.
  EXPECT_EQ(server.Connections(), 2);
}

TEST(CgminerApiTest, SingleAttemptStopsAtTheFirstFailure) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  LocalServer server([](Connection& connection) {
    connection.ReadSome();
    connection.Write(R"({"a":)");
    connection.Close();
  });
  // With one attempt allowed, the kind of failure that is otherwise tried again goes straight to
  // the caller.
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "stats", "", 1));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().code, common::ErrorCode::kCutShort);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(reply.error().text.rfind("read tcp ", 0), 0u) << reply.error().text;
  EXPECT_EQ(server.Connections(), 1);
}

TEST(CgminerApiTest, NumbersKeepTheirValue) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  std::atomic<int> served{0};
  // The first number is the largest unsigned 64-bit value, which a double would round up to 2^64.
  // The second is too large for 64 bits, so it is expected as the nearest double.
  LocalServer server(replying({R"({"big":18446744073709551615,"huge":123456789012345678901234,"t":65.0,"n":-3})"},
                              served));
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "stats", "", 1));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ((*reply)["big"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_DOUBLE_EQ((*reply)["huge"].get<double>(), 123456789012345678901234.0);
  EXPECT_DOUBLE_EQ((*reply)["t"].get<double>(), 65.0);
  EXPECT_EQ((*reply)["n"].get<int>(), -3);
}

}  // namespace
}  // namespace kestrium::service

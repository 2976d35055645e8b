#include "service/base/cgminer_api.h"
#include "service/base/limits.h"

#include "support/local_server.h"
#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kestrium::service {
namespace {

using test::Connection;
using test::LocalServer;
using test::RunCoroutine;

// Answers the n-th connection (from 0) with replies[n], or the last one beyond, each closed by a NUL.
LocalServer::Serve replying(std::vector<std::string> replies, std::atomic<int>& served) {
  return [replies, &served](Connection& connection) {
    const int n = served++;
    connection.ReadSome();
    const std::string& reply = replies[std::min<std::size_t>(n, replies.size() - 1)];
    connection.Write(reply + std::string(1, '\0'));
    connection.Close();
  };
}

TEST(CgminerApiTest, ReplyThatIsNotOneObjectIsTriedThreeTimes) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  std::atomic<int> served{0};
  LocalServer server(replying({R"([{"STATUS":"S"}])"}, served));
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "stats", "", kCgminerAttempts));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(server.Connections(), 3);
}

TEST(CgminerApiTest, SecondAttemptCanSucceed) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  std::atomic<int> served{0};
  LocalServer server(replying({R"({"a":1} {"b":2})", R"( {"STATUS":[{"STATUS":"S"}],"id":1} )"}, served));
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "pools", "", kCgminerAttempts));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ((*reply)["id"], 1);
  EXPECT_EQ(server.Connections(), 2);
}

TEST(CgminerApiTest, FailedExchangesAreTriedAgainAndTheLastErrorIsKept) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  LocalServer server([](Connection& connection) { connection.Close(); });
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "stats", "", kCgminerAttempts));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text.rfind("read tcp ", 0), 0u) << reply.error().text;
  EXPECT_EQ(server.Connections(), 3);
}

TEST(CgminerApiTest, SingleAttemptStopsAtTheFirstFailure) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  std::atomic<int> served{0};
  LocalServer server(replying({"[]", "{}"}, served));
  auto reply = RunCoroutine(CgminerCommand(jsonThreads, cgminer::New("127.0.0.1", server.Port()), "stats", "", 1));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(server.Connections(), 1);
}

TEST(CgminerApiTest, NumbersKeepTheirValue) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  std::atomic<int> served{0};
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

// SPDX-License-Identifier: Apache-2.0
// The server's bounds on clients, with small limits: request heads and bodies that do not arrive,
// idle kept-alive connections, a WebSocket job's request message, oversized heads and chunk
// lines, and the connection bound.
#include "http/guards.h"
#include "http/limits.h"
#include "http/server.h"
#include "support/http_client.h"
#include "support/pipeline_flood.h"
#include "support/raw_connection.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <thread>

namespace kestrium::http {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::RawReceived;

// Long enough for any loaded machine to see the server act; no test waits this long when the
// server behaves.
constexpr auto kPatience = 20s;
constexpr auto kShort = std::chrono::milliseconds(300);

awaitable<void> pause(std::chrono::milliseconds time) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, time);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

class BoundsTest : public ::testing::Test {
 protected:
  std::atomic<int> held_{0};
  std::atomic<bool> release_{false};
  std::promise<std::string> wsOutcome_;

  void configure(Engine& engine) {
    engine.Group("/api/v1/")
        .Get("version", [](Context& c) -> awaitable<void> {
          c.Json(200, {{"version", "1"}});
          co_return;
        })
        .Post("setAuthInfo", [](Context& c) -> awaitable<void> {
          auto body = c.BindJson();
          c.Json(200, body ? *body : nlohmann::json(body.error().text));
          co_return;
        })
        .Post("upgrade", [](Context& c) -> awaitable<void> {
          auto form = co_await c.Multipart();
          c.Json(200, {{"ok", bool(form)}});
        })
        // Holds its request until the test releases it (bounded).
        .Get("hold", [this](Context& c) -> awaitable<void> {
          ++held_;
          for (int i = 0; i < 2000 && !release_; ++i) co_await pause(10ms);
          c.Json(200, {{"held", true}});
        });
    engine.Group("/ws").Get("job", [this](Context& c) -> awaitable<void> {
      auto ws = co_await c.UpgradeWebSocket();
      if (!ws) co_return;
      auto request = co_await (*ws)->Read();
      if (!request) {
        wsOutcome_.set_value("read failed");
        (*ws)->Close();
        co_return;
      }
      // The job runs past the request limit, then answers.
      co_await pause(3 * kShort);
      co_await (*ws)->Send(MessageType::kText, "done: " + request->data);
      wsOutcome_.set_value("answered");
      (*ws)->Close();
    });
  }

  std::unique_ptr<test::TestServer> start(ServerLimits limits, const test::TestServer::PolicyFor& policy = {}) {
    return std::make_unique<test::TestServer>([this](Engine& e) { configure(e); }, limits, policy);
  }

  static std::string get(const test::TestServer& server, std::string_view path, bool keepAlive = true) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + server.HostPort() + "\r\n" +
           (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
  }
};

TEST_F(BoundsTest, ClosesConnectionsWhoseRequestDoesNotArrive) {
  auto server = start({.requestHeadTime = kShort, .bodyStallTime = kShort});
  const std::string host = "Host: " + server->HostPort() + "\r\n";
  struct Case {
    std::string label;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing sent", ""},
      {"request line only", "GET /api/v1/version HTTP/1.1\r\n"},
      {"head without its end", "GET /api/v1/version HTTP/1.1\r\n" + host},
      {"JSON body cut short", "POST /api/v1/setAuthInfo HTTP/1.1\r\n" + host +
                                  "Content-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"a\""},
      {"chunked body cut short", "POST /api/v1/setAuthInfo HTTP/1.1\r\n" + host +
                                     "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n"},
      {"upload cut short", "POST /api/v1/upgrade HTTP/1.1\r\n" + host +
                               "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 100\r\n\r\n--b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection connection(server->Port());
    ASSERT_TRUE(connection.Send(c.sent));
    const RawReceived r = connection.ReadUntilClosed(kPatience);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.data, "");
  }
  // A request that arrives in time is served.
  RawConnection prompt(server->Port());
  ASSERT_TRUE(prompt.Send(get(*server, "/api/v1/version", false)));
  EXPECT_TRUE(prompt.ReadUntilClosed(kPatience).data.starts_with("HTTP/1.1 200 OK"));
}

TEST_F(BoundsTest, ClosesAKeptAliveConnectionThatStaysIdle) {
  auto server = start({.keepAliveIdleTime = kShort});
  RawConnection connection(server->Port());
  // Two requests in a row are served on the one connection; then it idles and is closed.
  ASSERT_TRUE(connection.Send(get(*server, "/api/v1/version")));
  ASSERT_TRUE(connection.ReadUntil("{\"version\":\"1\"}", kPatience));
  ASSERT_TRUE(connection.Send(get(*server, "/api/v1/version")));
  const RawReceived r = connection.ReadUntilClosed(kPatience);
  EXPECT_TRUE(r.closed);
  EXPECT_TRUE(r.data.starts_with("HTTP/1.1 200 OK")) << r.data;
}

TEST_F(BoundsTest, AnswersOversizedHeadsAndChunkLines) {
  auto server = start({});
  const std::string host = "Host: " + server->HostPort() + "\r\n";
  const std::string huge(kMaxReadBufferBytes + 1, 'a');
  struct Case {
    std::string label;
    std::string sent;
    std::string status;
  };
  const Case cases[] = {
      {"header field over the bound", "GET /api/v1/version HTTP/1.1\r\n" + host + "X-Big: " +
                                          std::string(kMaxHeaderBytes, 'x') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"chunk-size line that never ends",
       "POST /api/v1/setAuthInfo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + huge, "HTTP/1.1 400"},
      {"chunk extension that never ends",
       "POST /api/v1/setAuthInfo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n2;x=" + huge,
       "HTTP/1.1 400"},
      {"trailer that never ends",
       "POST /api/v1/setAuthInfo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-T: " + huge,
       "HTTP/1.1 400"},
      {"chunk extension in an upload",
       "POST /api/v1/upgrade HTTP/1.1\r\n" + host +
           "Content-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n2;x=" + huge,
       "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection connection(server->Port());
    connection.Send(c.sent);  // the server may stop reading before the end
    const RawReceived r = connection.ReadUntilClosed(kPatience);
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.data.starts_with(c.status)) << r.data.substr(0, 200);
  }
  EXPECT_EQ(test::HttpGet(server->Url("/api/v1/version")).status, 200);
}

TEST_F(BoundsTest, AWebSocketJobMustSendItsRequestInTimeAndThenRunsUnbounded) {
  {
    auto server = start({.wsRequestTime = kShort});
    test::WsClient silent;
    ASSERT_EQ(silent.Connect(server->Port(), "/ws/job"), 101);
    EXPECT_EQ(silent.Read().end, test::WsEnd::kDropped);
    EXPECT_EQ(wsOutcome_.get_future().get(), "read failed");
  }
  wsOutcome_ = {};
  auto server = start({.wsRequestTime = kShort});
  test::WsClient prompt;
  ASSERT_EQ(prompt.Connect(server->Port(), "/ws/job"), 101);
  ASSERT_TRUE(prompt.Send(MessageType::kText, "scan"));
  const test::WsReceived answer = prompt.Read();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.data, "done: scan");
  EXPECT_EQ(wsOutcome_.get_future().get(), "answered");
}

TEST_F(BoundsTest, AtTheConnectionBoundTheOldestIdleConnectionMakesRoom) {
  constexpr std::size_t kMax = 3;
  auto server = start({.maxConnections = kMax});
  // Three idle connections, each known to the server (one request served on each).
  std::list<RawConnection> idle;
  for (std::size_t i = 0; i < kMax; ++i) {
    RawConnection& c = idle.emplace_back(server->Port());
    ASSERT_TRUE(c.Send(get(*server, "/api/v1/version")));
    ASSERT_TRUE(c.ReadUntil("{\"version\":\"1\"}", kPatience));
  }
  // A fourth client is served; the oldest idle connection was closed for it.
  EXPECT_EQ(test::HttpGet(server->Url("/api/v1/version")).status, 200);
  EXPECT_TRUE(idle.front().ReadUntilClosed(kPatience).closed);
  // The others are still served.
  for (auto it = std::next(idle.begin()); it != idle.end(); ++it) {
    ASSERT_TRUE(it->Send(get(*server, "/api/v1/version")));
    EXPECT_TRUE(it->ReadUntil("{\"version\":\"1\"}", kPatience));
  }
}

TEST_F(BoundsTest, AtTheConnectionBoundWithEveryRequestInProgressTheNewcomerIsClosed) {
  constexpr int kMax = 3;
  auto server = start({.maxConnections = kMax});
  std::list<RawConnection> busy;
  for (int i = 0; i < kMax; ++i) {
    ASSERT_TRUE(busy.emplace_back(server->Port()).Send(get(*server, "/api/v1/hold", false)));
  }
  ASSERT_TRUE(test::WaitUntil([&] { return held_ == kMax; }, kPatience));

  RawConnection newcomer(server->Port());
  newcomer.Send(get(*server, "/api/v1/version", false));
  const RawReceived refused = newcomer.ReadUntilClosed(kPatience);
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(refused.data, "");

  release_ = true;
  for (RawConnection& c : busy) EXPECT_TRUE(c.ReadUntilClosed(kPatience).data.starts_with("HTTP/1.1 200"));
  EXPECT_EQ(test::HttpGet(server->Url("/api/v1/version")).status, 200);
}

// Clients who must show a token first: those who have not are strangers.
ListenerPolicy tokenHolders(const Engine&) {
  auto guards = std::make_shared<GuardChain>();
  guards->Identify(std::make_unique<BearerGuard>(std::string(40, 't')));
  return ListenerPolicy{.guards = std::move(guards)};
}
const std::string kToken = "Authorization: Bearer " + std::string(40, 't');

TEST_F(BoundsTest, AStrangersRefusalEndsItsConnection) {
  auto server = start({}, tokenHolders);
  RawConnection stranger(server->Port());
  const std::string get = BoundsTest::get(*server, "/api/v1/version");
  ASSERT_TRUE(stranger.Send(get + get + get));
  const RawReceived refused = stranger.ReadUntilClosed(kPatience);
  EXPECT_TRUE(refused.closed);
  EXPECT_TRUE(refused.data.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << refused.data;
  EXPECT_NE(refused.data.find("\r\nConnection: close\r\n"), std::string::npos) << refused.data;
  EXPECT_EQ(refused.data.find("HTTP/1.1", 1), std::string::npos) << refused.data;
}

// Connections that send requests without the token and read none of the answers take no place
// a token holder needs: as many as there are places, so that they would not make room for each
// other, each sending more than the server can write to it before it waits. (Scrapes while they
// send would close some of them to make room, so the token holder comes once they have sent.)
TEST_F(BoundsTest, StrangersPipeliningWithoutReadingLeaveTheTokenHolderServed) {
  constexpr std::size_t kMax = 16;
  auto server = start({.maxConnections = kMax}, tokenHolders);
  // Two places are held by token holders with a request in progress.
  std::list<RawConnection> busy;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(busy.emplace_back(server->Port())
                    .Send("GET /api/v1/hold HTTP/1.1\r\nHost: " + server->HostPort() + "\r\n" + kToken + "\r\n\r\n"));
  }
  ASSERT_TRUE(test::WaitUntil([&] { return held_ == 2; }, kPatience));
  {
    test::PipelineFlood flood(server->Port(), "GET / HTTP/1.1\r\n\r\n", kMax - 2, 20000, kPatience);
    ASSERT_TRUE(test::WaitUntil([&] { return flood.Done(); }, kPatience));
    EXPECT_EQ(flood.Sent(), (kMax - 2) * 20000);
    // What the server could still write to them, it has written by now.
    std::this_thread::sleep_for(kShort);
    for (int i = 0; i < 5; ++i) {
      test::HttpRequest request{.url = server->Url("/api/v1/version"), .headers = {kToken}, .timeout = 1s};
      EXPECT_EQ(test::HttpSend(request).status, 200) << i;
    }
  }
  release_ = true;
  for (RawConnection& c : busy) EXPECT_TRUE(c.ReadUntil("{\"held\":true}", kPatience));
}

}  // namespace
}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// WebSocket connections: upgrade checks, whole messages with their type, bounded requests,
// serialised sends and closing without a close frame.
#include "http/limits.h"
#include "http/server.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <future>
#include <map>

namespace kestrium::http {
namespace {

using test::WsClient;
using test::WsEnd;
using test::WsReceived;

// Drives WebSocket routes of a running server with a small client and checks messages, refused
// handshakes, size limits and the way a connection ends. The routes differ in what they do after
// the upgrade: one echoes, one answers with sizes, one sends from several coroutines at once and
// one closes and then tries to send. What the client cannot see, such as a read error or the
// result of a late send, reaches the test thread through promises in the fixture, and the test
// waits for those with a time limit.
constexpr auto kWait = std::chrono::seconds(10);
// With kMessagesPerSender this makes 8 * 4 = 32 messages, 32 MiB in all, and the client reads
// exactly that many before it expects the end.
constexpr int kSenders = 8;
constexpr int kMessagesPerSender = 4;
// Larger than the socket buffers, so that a write suspends while the others wait.
constexpr std::size_t kBurstMessageBytes = 1024 * 1024;

// A promise takes one value, so the routes that set one serve a single connection per test; a
// second set_value would throw. The promises are declared before server_ because its handlers use
// them through this.
class WebSocketTest : public ::testing::Test {
 protected:
  // What the handlers report back to the test thread.
  std::promise<std::string> readError_;
  std::promise<std::pair<bool, bool>> sendsAfterClose_;

  test::TestServer server_{[this](Engine& engine) {
    engine.Group("/ws")
        .Get("echo", [](Context& c) -> awaitable<void> {
          auto ws = co_await c.UpgradeWebSocket();
          // When the upgrade fails the handler returns without writing an answer of its own.
          if (!ws) co_return;
          for (;;) {
            auto message = co_await (*ws)->Read();
            if (!message) break;
            co_await (*ws)->Send(message->type, message->data);
          }
          (*ws)->Close();
        })
        .Get("size", [this](Context& c) -> awaitable<void> {
          auto ws = co_await c.UpgradeWebSocket();
          if (!ws) co_return;
          for (;;) {
            auto message = co_await (*ws)->Read();
            if (!message) {
              // Set just before the loop ends, so it happens once for the connection.
              readError_.set_value(message.error().text);
              break;
            }
            // Answers with the length alone, which spares sending a message of the maximum size
            // back.
            co_await (*ws)->Send(MessageType::kText, std::to_string(message->data.size()));
          }
          (*ws)->Close();
        })
        .Get("burst", [](Context& c) -> awaitable<void> {
          auto ws = co_await c.UpgradeWebSocket();
          if (!ws) co_return;
          auto executor = co_await boost::asio::this_coro::executor;
          // Each sender holds the connection; it is dropped when the last one is done.
          for (int sender = 0; sender < kSenders; ++sender) {
            // Gives the coroutine its own copy of the connection handle and of the sender number.
            // The handler returns right after the loop, so a reference to its locals would dangle.
            boost::asio::co_spawn(
                executor,
                [connection = *ws, sender]() -> awaitable<void> {
                  for (int i = 0; i < kMessagesPerSender; ++i) {
                    // The fill letter names the sender, 'a' for 0 up to 'h' for 7, which lets the
                    // client spot bytes of two senders in one message.
                    co_await connection->Send(MessageType::kBinary,
                                              std::string(kBurstMessageBytes, static_cast<char>('a' + sender)));
                  }
                },
                boost::asio::detached);
          }
        })
        .Get("bye", [this](Context& c) -> awaitable<void> {
          auto ws = co_await c.UpgradeWebSocket();
          if (!ws) co_return;
          // Waits for the client's message first, so the goodbye is an answer to it.
          auto message = co_await (*ws)->Read();
          co_await (*ws)->Send(MessageType::kText, "bye");
          (*ws)->Close();
          (*ws)->Close();
          // Send gives back a value that is true on failure. These run after Close has been called
          // twice, and the pair is reported once both have returned.
          const bool firstFailed = static_cast<bool>(co_await (*ws)->Send(MessageType::kText, "late"));
          const bool secondFailed = static_cast<bool>(co_await (*ws)->Send(MessageType::kText, "later"));
          sendsAfterClose_.set_value({firstFailed, secondFailed});
        });
  }};

  std::string origin() const { return "http://" + server_.HostPort(); }
};

TEST_F(WebSocketTest, EchoesWholeMessagesWithTheirType) {
  WsClient ws;
  ASSERT_EQ(ws.Connect(server_.Port(), "/ws/echo"), 101);
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. 0xFF is not valid UTF-8, so these bytes could not pass as a text message.
  const std::string binary("\x00\x01\xFF", 3);
  ASSERT_TRUE(ws.Send(MessageType::kText, "{\"host\":\"127.1.0.0/30\"}"));
  ASSERT_TRUE(ws.Send(MessageType::kBinary, binary));
  // Both messages were sent before the first read, so this also checks that the echoes come back
  // in order.
  const WsReceived text = ws.Read();
  ASSERT_TRUE(text.ok);
  EXPECT_EQ(text.type, MessageType::kText);
  EXPECT_EQ(text.data, "{\"host\":\"127.1.0.0/30\"}");
  const WsReceived bytes = ws.Read();
  ASSERT_TRUE(bytes.ok);
  EXPECT_EQ(bytes.type, MessageType::kBinary);
  EXPECT_EQ(bytes.data, binary);
}

TEST_F(WebSocketTest, UpgradesOnlyValidHandshakesFromTheOwnPage) {
  // Connect gives the HTTP status of the handshake, 101 when the upgrade succeeds. The temporary
  // client lives just for this statement.
  EXPECT_EQ(WsClient().Connect(server_.Port(), "/ws/echo", {{"Origin", origin()}}), 101);
  EXPECT_EQ(WsClient().Connect(server_.Port(), "/ws/echo", {{"Origin", "http://evil.example"}}), 403);

  const std::string url = server_.Url("/ws/echo");
  const test::HttpResponse plain = test::HttpGet(url);
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "400 bad WebSocket handshake");
  // Lacks the key on purpose: the next request adds one that is too short, so the key is what gets
  // it refused.
  const std::vector<std::string> upgrade = {"Connection: Upgrade", "Upgrade: websocket",
                                            "Sec-WebSocket-Version: 13"};
  auto withKey = upgrade;
  withKey.push_back("Sec-WebSocket-Key: short");
  EXPECT_EQ(test::HttpGet(url, withKey).status, 400);
  // The key has the 24 characters that 16 bytes take in Base64, so the version is what fails here.
  auto oldVersion = std::vector<std::string>{"Connection: Upgrade", "Upgrade: websocket",
                                             "Sec-WebSocket-Version: 8",
                                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
  EXPECT_EQ(test::HttpGet(url, oldVersion).status, 400);
}

TEST_F(WebSocketTest, RefusesRequestMessagesOverTheBound) {
  WsClient ws;
  ASSERT_EQ(ws.Connect(server_.Port(), "/ws/size"), 101);
  // A message of exactly the bound passes; one byte more, on the same connection, does not.
  ASSERT_TRUE(ws.Send(MessageType::kBinary, std::string(kMaxWsMessageBytes, 'x')));
  const WsReceived size = ws.Read();
  ASSERT_TRUE(size.ok);
  EXPECT_EQ(size.data, std::to_string(kMaxWsMessageBytes));

  // The result is not checked, because the server may end the connection while the client is still
  // writing.
  ws.Send(MessageType::kBinary, std::string(kMaxWsMessageBytes + 1, 'x'));
  const WsReceived end = ws.Read();
  EXPECT_FALSE(end.ok);
  // The read has to fail because the server ended the connection, not because the client gave up
  // waiting.
  EXPECT_NE(end.end, WsEnd::kTimeout);
  auto error = readError_.get_future();
  // Waiting with a limit turns a handler that does not report into a test failure instead of a
  // hang.
  ASSERT_EQ(error.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(error.get(), "The WebSocket message exceeded the locally configured limit");
}

TEST_F(WebSocketTest, ConcurrentSendsNeverInterleave) {
  WsClient ws;
  ASSERT_EQ(ws.Connect(server_.Port(), "/ws/burst"), 101);
  std::map<char, int> messagesBySender;
  for (int i = 0; i < kSenders * kMessagesPerSender; ++i) {
    const WsReceived m = ws.Read();
    ASSERT_TRUE(m.ok) << "message " << i;
    ASSERT_EQ(m.data.size(), kBurstMessageBytes);
    // Looks for the first byte that differs from the message's first one. A message of sender 2
    // must be 'c' throughout.
    EXPECT_EQ(m.data.find_first_not_of(m.data.front()), std::string::npos) << "mixed message " << i;
    ++messagesBySender[m.data.front()];
  }
  EXPECT_EQ(messagesBySender.size(), static_cast<std::size_t>(kSenders));
  for (const auto& [sender, count] : messagesBySender) EXPECT_EQ(count, kMessagesPerSender) << sender;
  // No handler code calls Close on this route; the connection ends when the last sender lets go of
  // it.
  EXPECT_EQ(ws.Read().end, WsEnd::kDropped);
}

TEST_F(WebSocketTest, CloseDropsTheConnectionWithoutACloseFrame) {
  WsClient ws;
  ASSERT_EQ(ws.Connect(server_.Port(), "/ws/bye"), 101);
  ASSERT_TRUE(ws.Send(MessageType::kText, "hello"));
  const WsReceived bye = ws.Read();
  ASSERT_TRUE(bye.ok);
  EXPECT_EQ(bye.data, "bye");
  EXPECT_EQ(ws.Read().end, WsEnd::kDropped);

  auto sends = sendsAfterClose_.get_future();
  ASSERT_EQ(sends.wait_for(kWait), std::future_status::ready);
  // Both sends must report failure, the first after Close as well as the one after that.
  EXPECT_EQ(sends.get(), std::make_pair(true, true));
}

}  // namespace
}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// The WebSocket side of the server (Beast; only the server's own sources include this).
#pragma once

#include "common/no_throw.h"
#include "http/context.h"
#include "http/limits.h"
#include "http/stream_deadline.h"

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <memory>

namespace kestrium::http {

using WsRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// A valid RFC 6455 opening handshake: GET over HTTP/1.1 with Host, "Connection: upgrade",
// "Upgrade: websocket", a 16-byte Sec-WebSocket-Key and Sec-WebSocket-Version 13.
bool IsWebSocketHandshake(const WsRequest& request);

namespace websocket_detail {

// The stream under a WebSocket connection. Where the connection fails (a message past its bound,
// a protocol error, the client's close frame), Beast sends its close frame and then tears the
// stream down; its own teardown reads until the client closes, with no time limit, so a client
// that goes on sending would hold the connection. This one drops it at once.
template <class Next>
class DroppingTeardown {
 public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;

  explicit DroppingTeardown(Next next) : next_(std::move(next)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

  friend void teardown(boost::beast::role_type, DroppingTeardown& stream, boost::system::error_code& ec) {
    CloseStream(stream.next_);
    ec = {};
  }
  template <class Handler>
  friend void async_teardown(boost::beast::role_type, DroppingTeardown& stream, Handler&& handler) {
    CloseStream(stream.next_);
    boost::asio::post(stream.get_executor(),
                      [handler = std::forward<Handler>(handler)]() mutable { handler(boost::system::error_code{}); });
  }

 private:
  Next next_;
};

template <class Stream>
class BeastConnection final : public WsConnection {
  using error_code = boost::system::error_code;

 public:
  BeastConnection(Stream stream, std::chrono::steady_clock::duration requestTime)
      : ws_(DroppingTeardown<Stream>(std::move(stream))), sendLock_(ws_.get_executor(), 1) {
    ws_.read_message_max(kMaxWsMessageBytes);
    ws_.auto_fragment(false);
    // The handshake and the job's request message, together; nothing after.
    ExpireAfter(ws_, requestTime);
  }

  awaitable<error_code> Accept(const WsRequest& request) {
    auto [ec] = co_await ws_.async_accept(request, common::kNoThrow);
    co_return ec;
  }

  awaitable<Result<WsMessage>> Read() override {
    boost::beast::flat_buffer buffer;
    auto [ec, size] = co_await ws_.async_read(buffer, common::kNoThrow);
    ExpireNever(ws_);
    if (ec) co_return common::MakeError(ec.message());
    co_return WsMessage{.type = ws_.got_text() ? MessageType::kText : MessageType::kBinary,
                        .data = boost::beast::buffers_to_string(buffer.data())};
  }

  awaitable<error_code> Send(MessageType type, std::string data) override {
    if (sendError_) co_return sendError_;
    // The channel holds one token: whoever put it in writes, the others wait in order.
    auto [lockError] = co_await sendLock_.async_send(error_code{}, common::kNoThrow);
    if (lockError) co_return lockError;
    if (!sendError_) {
      ws_.text(type == MessageType::kText);
      auto [ec, size] = co_await ws_.async_write(boost::asio::buffer(data), common::kNoThrow);
      if (ec) sendError_ = ec;
    }
    const error_code result = sendError_;
    sendLock_.try_receive([](error_code) {});
    co_return result;
  }

  void Close() override {
    if (!sendError_) sendError_ = boost::asio::error::not_connected;
    CloseStream(ws_);
  }

 private:
  boost::beast::websocket::stream<DroppingTeardown<Stream>, /*deflateSupported=*/false> ws_;
  boost::asio::experimental::channel<void(error_code)> sendLock_;
  error_code sendError_;
};

}  // namespace websocket_detail

// Answers 101 to a checked handshake and takes over the stream. No subprotocol, no compression,
// client messages bounded by kMaxWsMessageBytes. The handshake and the first message read must
// be done within `requestTime`; later reads and writes have no time limit.
template <class Stream>
awaitable<Result<std::shared_ptr<WsConnection>>> AcceptWebSocket(
    Stream stream, const WsRequest& request, std::chrono::steady_clock::duration requestTime) {
  auto connection =
      std::make_shared<websocket_detail::BeastConnection<Stream>>(std::move(stream), requestTime);
  if (boost::system::error_code ec = co_await connection->Accept(request); ec) {
    co_return common::MakeError("WebSocket handshake failed: " + ec.message());
  }
  co_return std::shared_ptr<WsConnection>(std::move(connection));
}

}  // namespace kestrium::http

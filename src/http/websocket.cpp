#include "http/websocket.h"

#include "http/limits.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>

namespace kestrium::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// base64 of 16 bytes: 22 alphabet characters and "==".
bool isSecKey(std::string_view key) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return key.size() == 24 && key.ends_with("==") &&
         std::all_of(key.begin(), key.begin() + 22,
                     [&](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

class BeastConnection final : public WsConnection {
 public:
  explicit BeastConnection(beast::tcp_stream stream)
      : ws_(std::move(stream)), sendLock_(ws_.get_executor(), 1) {
    ws_.read_message_max(kMaxWsMessageBytes);
    ws_.auto_fragment(false);
  }

  awaitable<error_code> Accept(const WsRequest& request) {
    auto [ec] = co_await ws_.async_accept(request, kAwait);
    co_return ec;
  }

  awaitable<Result<WsMessage>> Read() override {
    beast::flat_buffer buffer;
    auto [ec, size] = co_await ws_.async_read(buffer, kAwait);
    if (ec) co_return common::MakeError(ec.message());
    co_return WsMessage{.type = ws_.got_text() ? MessageType::kText : MessageType::kBinary,
                        .data = beast::buffers_to_string(buffer.data())};
  }

  awaitable<error_code> Send(MessageType type, std::string data) override {
    if (sendError_) co_return sendError_;
    // The channel holds one token: whoever put it in writes, the others wait in order.
    auto [lockError] = co_await sendLock_.async_send(error_code{}, kAwait);
    if (lockError) co_return lockError;
    if (!sendError_) {
      ws_.text(type == MessageType::kText);
      auto [ec, size] = co_await ws_.async_write(asio::buffer(data), kAwait);
      if (ec) sendError_ = ec;
    }
    const error_code result = sendError_;
    sendLock_.try_receive([](error_code) {});
    co_return result;
  }

  void Close() override {
    if (!sendError_) sendError_ = asio::error::not_connected;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    if (!socket.is_open()) return;
    error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  websocket::stream<beast::tcp_stream, /*deflateSupported=*/false> ws_;
  asio::experimental::channel<void(error_code)> sendLock_;
  error_code sendError_;
};

}  // namespace

bool IsWebSocketHandshake(const WsRequest& request) {
  namespace bhttp = beast::http;
  return request.version() == 11 && request.method() == bhttp::verb::get &&
         request.count(bhttp::field::host) > 0 &&
         bhttp::token_list{request[bhttp::field::connection]}.exists("upgrade") &&
         bhttp::token_list{request[bhttp::field::upgrade]}.exists("websocket") &&
         isSecKey(request[bhttp::field::sec_websocket_key]) &&
         request[bhttp::field::sec_websocket_version] == "13";
}

awaitable<Result<std::shared_ptr<WsConnection>>> AcceptWebSocket(beast::tcp_stream stream,
                                                                 const WsRequest& request) {
  auto connection = std::make_shared<BeastConnection>(std::move(stream));
  if (error_code ec = co_await connection->Accept(request); ec) {
    co_return common::MakeError("WebSocket handshake failed: " + ec.message());
  }
  co_return std::shared_ptr<WsConnection>(std::move(connection));
}

}  // namespace kestrium::http

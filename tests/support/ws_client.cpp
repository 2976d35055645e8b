// SPDX-License-Identifier: Apache-2.0
#include "support/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace kestrium::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

}  // namespace

// Turns Beast's asynchronous WebSocket operations into blocking calls: each call starts an
// operation whose handler sets a local `done`, then wait() runs the private io_context on the
// calling thread until the handler has run or the limit closes the socket. Connect() has to
// succeed before Send() and Read() can. A message limit of 0 lifts Beast's default cap on incoming
// messages.
WsClient::WsClient() : ws_(io_) { ws_.read_message_max(0); }

WsClient::~WsClient() {
  error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

bool WsClient::wait(const bool& done) {
  // A context that has run out of work stays stopped and runs no further handlers until restart().
  io_.restart();
  io_.run_for(kWsClientTimeout);
  if (done) return true;
  error_code ignored;
  // The pending handler refers to the caller's `done` and `ec`, so returning now would leave it
  // with dead references. Closing the socket cancels the operation, and the run() below delivers
  // its handler first.
  beast::get_lowest_layer(ws_).socket().close(ignored);
  io_.restart();
  io_.run();
  return false;
}

int WsClient::Connect(std::uint16_t port, std::string_view path,
                      std::vector<std::pair<std::string, std::string>> headers) {
  const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  bool done = false;
  error_code ec;
  beast::get_lowest_layer(ws_).async_connect(server, [&](error_code e) {
    ec = e;
    done = true;
  });
  if (!wait(done) || ec) return 0;

  ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  websocket::response_type response;
  done = false;
  ws_.async_handshake(response, "127.0.0.1:" + std::to_string(port), std::string(path),
                      [&](error_code e) {
                        ec = e;
                        done = true;
                      });
  if (!wait(done)) return 0;
  return response.result_int();
}

bool WsClient::Send(http::MessageType type, std::string_view data) {
  ws_.text(type == http::MessageType::kText);
  bool done = false;
  error_code ec;
  ws_.async_write(asio::buffer(data), [&](error_code e, std::size_t) {
    ec = e;
    done = true;
  });
  return wait(done) && !ec;
}

WsReceived WsClient::Read() {
  beast::flat_buffer buffer;
  bool done = false;
  error_code ec;
  ws_.async_read(buffer, [&](error_code e, std::size_t) {
    ec = e;
    done = true;
  });
  WsReceived received;
  if (!wait(done)) {
    received.end = WsEnd::kTimeout;
  } else if (ec == websocket::error::closed) {
    received.end = WsEnd::kCloseFrame;
  } else if (ec) {
    received.end = WsEnd::kDropped;
  } else {
    received.ok = true;
    received.type = ws_.got_text() ? http::MessageType::kText : http::MessageType::kBinary;
    received.data = beast::buffers_to_string(buffer.data());
  }
  return received;
}

void WsClient::Abort() {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  error_code ignored;
  // Linger with a timeout of zero makes close() discard unsent data and send a reset instead of
  // the usual FIN.
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace kestrium::test

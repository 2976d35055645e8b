// SPDX-License-Identifier: Apache-2.0
// A WebSocket test client (Beast). Every call returns once done or after kWsClientTimeout.
//
//   WsClient ws;
//   ASSERT_EQ(ws.Connect(server.Port(), "/ws/wsCIDR"), 101);
//   ws.Send(http::MessageType::kText, R"({"host":"127.1.0.0/30"})");
//   WsReceived m = ws.Read();        // m.ok, m.type, m.data
//   WsReceived end = ws.Read();      // !end.ok; end.end tells how the connection ended
#pragma once

#include "http/context.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::test {

inline constexpr std::chrono::seconds kWsClientTimeout{30};

enum class WsEnd {
  kNone,        // a message was read
  kCloseFrame,  // the server sent a WebSocket close frame
  kDropped,     // the TCP connection ended without a close frame
  kTimeout,     // nothing came within kWsClientTimeout
};

struct WsReceived {
  bool ok = false;
  http::MessageType type = http::MessageType::kText;
  std::string data;
  WsEnd end = WsEnd::kNone;
};

class WsClient {
 public:
  WsClient();
  ~WsClient();

  // Opens ws://127.0.0.1:<port><path> with Host "127.0.0.1:<port>" and the extra headers.
  // Returns the status of the server's handshake answer: 101 when upgraded, 0 when none came.
  int Connect(std::uint16_t port, std::string_view path,
              std::vector<std::pair<std::string, std::string>> headers = {});
  // True once the whole message is written.
  bool Send(http::MessageType type, std::string_view data);
  WsReceived Read();
  // Drops the connection at once with a TCP reset, as a client that vanishes does: the server's
  // next write fails.
  void Abort();

 private:
  // Runs the started operation until `done` or the time limit, which closes the connection.
  bool wait(const bool& done);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
};

}  // namespace kestrium::test

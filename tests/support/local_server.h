// SPDX-License-Identifier: Apache-2.0
// A TCP server on 127.0.0.1 (port 0) for client tests, plain or TLS: every accepted connection is
// served by the test's function on a thread of its own. Includes small HTTP/1.1 helpers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrium::test {

// An HTTP request as one of these servers received it.
struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, values as sent
  std::string body;

  // The first header of that name (case-insensitive); nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
};

// One accepted connection.
class Connection {
 public:
  Connection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls);
  // The TLS handshake, for a TLS server; false when it fails.
  bool Handshake();

  // What has arrived, waiting for at least one byte; "" when the peer closed or the read failed.
  std::string ReadSome();
  // Reads until the peer closes; gives everything read.
  std::string ReadToEnd();
  void Write(std::string_view bytes);
  // One request with a Content-Length body (or none); nullopt when the connection ended first.
  std::optional<ReceivedRequest> ReadHttpRequest();
  // A response with Content-Length; `headers` are "Name: value" lines.
  void WriteHttpResponse(int status, const std::vector<std::string>& headers, std::string_view body);
  // Ends the connection (TCP FIN without a TLS close).
  void Close();
  boost::asio::ip::tcp::socket::native_handle_type NativeHandle();

 private:
  boost::asio::ip::tcp::socket socket_;
  std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
  std::string pending_;  // read ahead of the last request
};

class LocalServer {
 public:
  using Serve = std::function<void(Connection&)>;
  enum class Kind { kPlain, kTls, kLegacyTls };  // kLegacyTls: TLS 1.0 only, a 1024-bit RSA key

  explicit LocalServer(Serve serve, Kind kind = Kind::kPlain);
  ~LocalServer();  // stops accepting, cuts every connection and joins its thread
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  unsigned short Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Connections() const { return connections_.load(); }

 private:
  void acceptLoop();
  void wakeAccept();

  Serve serve_;
  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<boost::asio::ip::tcp::socket::native_handle_type> openHandles_;
  std::vector<std::thread> threads_;
  std::thread acceptorThread_;
};

// A loopback port with nothing listening on it (bound, then closed).
unsigned short UnusedPort();

}  // namespace kestrium::test

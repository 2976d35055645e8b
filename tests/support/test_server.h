// SPDX-License-Identifier: Apache-2.0
// Runs an Engine and a Server on 127.0.0.1 with a port of the system's choosing, on a
// background thread with its own io_context. Handlers run on that thread; the server's lines go
// to Lines(). Without a policy the server has no guards and logs every request.
//
//   TestServer server([](http::Engine& engine) {
//     engine.Group("/api/v1/").Get("version", [](http::Context& c) -> http::awaitable<void> {
//       c.Json(200, {{"version", "1"}});
//       co_return;
//     });
//   });
//   HttpResponse r = HttpGet(server.Url("/api/v1/version"));
#pragma once

#include "http/server.h"
#include "support/capturing_sink.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kestrium::test {

class TestServer {
 public:
  // The listener's policy, made for the engine (whose routes some guards look at).
  using PolicyFor = std::function<http::ListenerPolicy(const http::Engine&)>;

  explicit TestServer(const std::function<void(http::Engine&)>& configure, http::ServerLimits limits = {},
                      const PolicyFor& policy = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t Port() const { return bound_.port(); }
  // "127.0.0.1:<port>", the Host and (after "http://") the Origin of the served page.
  std::string HostPort() const;
  // "http://127.0.0.1:<port>" + pathAndQuery.
  std::string Url(std::string_view pathAndQuery) const;
  CapturingSink& Lines() { return lines_; }

 private:
  CapturingSink lines_;
  http::Engine engine_{lines_};
  boost::asio::io_context io_;
  http::Server server_;
  boost::asio::ip::tcp::endpoint bound_;
  std::thread thread_;
};

}  // namespace kestrium::test

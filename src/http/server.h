// SPDX-License-Identifier: Apache-2.0
// The HTTP server we own: routes, the middleware chain, and the listener.
//
// Chain for every request: request log (the listener's, request_log.h) -> recovery (an exception
// becomes HTTP 500 with an empty body and a line on stderr) -> the listener's guards (guard.h) ->
// UI files -> routes -> "404 page not found". Paths match exactly and case-sensitively; a path
// known under another method is a 404 too.
#pragma once

#include "common/line_sink.h"
#include "http/context.h"
#include "http/guard.h"
#include "http/limits.h"
#include "http/request_log.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kestrium::http {

class Router;

// One entry of a served file tree. Files carry their bytes; folders carry none.
struct StaticEntry {
  bool isFolder = false;
  std::span<const unsigned char> bytes{};
};

// A read-only tree of files served at "/". Paths are slash-separated and relative ("" is the
// root folder); the tree decides what is a valid name.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True when the request path ("/logo.png", "/") names a file or folder of the tree.
  virtual bool Exists(std::string_view urlPrefix, std::string_view requestPath) const = 0;
  virtual Result<StaticEntry> Open(std::string_view name) const = 0;
};

// A prefix under which routes are registered: Group("/api/v1/").Get("version", h) serves
// GET /api/v1/version.
class RouteGroup {
 public:
  RouteGroup(Router& router, std::string prefix);
  RouteGroup& Get(std::string_view relativePath, Handler handler);
  RouteGroup& Post(std::string_view relativePath, Handler handler);

 private:
  Router& router_;
  std::string prefix_;
};

// The configured engine: routes plus the static UI tree, and where the server's lines go (a failed
// accept, connection or handler: one line on standard error).
class Engine {
 public:
  explicit Engine(common::LineSink& lines);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  RouteGroup Group(std::string prefix);
  // Serves `files` for every request whose path it holds, whatever the method: a folder by its
  // index.html, "index.html" itself redirected to "./", byte ranges honoured.
  void ServeFiles(std::shared_ptr<const FileSystem> files);

  Router& router();
  const Router& router() const;
  // Null until ServeFiles.
  const FileSystem* files() const;
  common::LineSink& lines() const { return lines_; }

 private:
  common::LineSink& lines_;
  std::unique_ptr<Router> router_;
  std::shared_ptr<const FileSystem> files_;
};

// The bounds one server applies; tests shrink them.
struct ServerLimits {
  std::chrono::steady_clock::duration requestHeadTime = kRequestHeadTime;
  std::chrono::steady_clock::duration keepAliveIdleTime = kKeepAliveIdleTime;
  std::chrono::steady_clock::duration bodyStallTime = kBodyStallTime;
  std::chrono::steady_clock::duration answerWriteTime = kAnswerWriteTime;
  std::chrono::steady_clock::duration strangerWriteTime = kStrangerWriteTime;
  std::chrono::steady_clock::duration wsRequestTime = kWsRequestTime;
  std::size_t maxConnections = kMaxConnections;
  std::uint64_t spoolBudgetBytes = kSpoolBudgetBytes;
};

// How a listener treats its requests: the guards they pass before their route, and what of them
// is logged. By default no guard and every request logged.
struct ListenerPolicy {
  std::shared_ptr<const GuardChain> guards = std::make_shared<GuardChain>();
  std::shared_ptr<RequestLog> log = std::make_shared<EveryRequestLog>();
};

// A listening server. Bind first, then run Serve() as a coroutine on the network thread. The
// engine must outlive the server and every connection it serves.
class Server {
 public:
  Server(boost::asio::any_io_executor executor, const Engine& engine, ListenerPolicy policy = {},
         ServerLimits limits = {});
  ~Server();

  // Binds and listens; the bound address (port 0 gets a real port) decides what the guard and
  // the WebSocket origin check accept.
  Result<boost::asio::ip::tcp::endpoint> Listen(const boost::asio::ip::tcp::endpoint& at);
  // Accepts connections until Stop(); each connection is a coroutine of its own, at most
  // limits.maxConnections at once.
  awaitable<void> Serve();
  // Closes the listener; connections already accepted go on. Call on the server's executor.
  void Stop();

 private:
  struct Impl;
  // Shared with the Serve() coroutine, which may still be resumed after the server is gone.
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrium::http

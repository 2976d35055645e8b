// SPDX-License-Identifier: Apache-2.0
// The listener: accepts TCP connections within the connection bound and serves each on a
// coroutine of its own (the session in session.h).
#include "http/session.h"

#include "platform/listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace kestrium::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using boost::system::error_code;
using common::kNoThrow;

// Opens the listening socket, then accepts connections in a loop and starts a separate coroutine
// for each. Listen must succeed before Serve runs, since Serve returns at once when the acceptor
// is not open. The acceptor, the connection slots and the spool budget sit in one shared Impl,
// which the accept loop holds on to. Closing the acceptor is the signal that ends the loop.
std::string listenError(const tcp::endpoint& at, std::string_view step, const error_code& ec) {
  return "cannot listen on " + HostPort(at) + ": " + std::string(step) + ": " + ec.message();
}

// The socket, settings and slot are taken by value so that the coroutine's frame owns them until
// the session ends; ServeSession only borrows them.
awaitable<void> serveConnection(tcp::socket socket, SessionSettings settings,
                                std::unique_ptr<Connections::Slot> slot) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  // A peer that has already gone has no remote address; the session still runs, with "-" as its
  // client.
  settings.client = ec ? std::string("-") : peer.address().to_string();
  beast::tcp_stream stream(std::move(socket));
  co_await ServeSession(stream, settings, *slot);
}

}  // namespace

struct Server::Impl {
  Impl(asio::any_io_executor executor, const Engine& engine, ListenerPolicy policy, const ServerLimits& limits)
      : executor(executor), engine(engine), policy(std::move(policy)), limits(limits), acceptor(executor),
        connections(limits.maxConnections), spool(limits.spoolBudgetBytes) {}
  asio::any_io_executor executor;
  const Engine& engine;
  ListenerPolicy policy;
  ServerLimits limits;
  tcp::acceptor acceptor;
  tcp::endpoint bound;
  Connections connections;
  SpoolBudget spool;
};

Server::Server(asio::any_io_executor executor, const Engine& engine, ListenerPolicy policy, ServerLimits limits)
    : impl_(std::make_shared<Impl>(executor, engine, std::move(policy), limits)) {}

Server::~Server() { Stop(); }

Result<tcp::endpoint> Server::Listen(const tcp::endpoint& at) {
  error_code ec;
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(at.protocol(), ec);
  if (ec) return common::MakeError(listenError(at, "socket", ec));
  ec = platform::ReserveAddress(acceptor);
  if (!ec) acceptor.bind(at, ec);
  if (ec) {
    error_code ignored;
    // A failed step closes the acceptor again, so a later Listen can open it afresh.
    acceptor.close(ignored);
    return common::MakeError(listenError(at, "bind", ec));
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl_->bound = acceptor.local_endpoint(ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return common::MakeError(listenError(at, "listen", ec));
  }
  return impl_->bound;
}

awaitable<void> Server::Serve() {
  // This copy keeps the state alive across each co_await. The loop must not touch impl_, because
  // the Server may be destroyed while it waits.
  const std::shared_ptr<Impl> impl = impl_;
  while (impl->acceptor.is_open()) {
    auto [ec, socket] = co_await impl->acceptor.async_accept(kNoThrow);
    // Stop may close the acceptor just after an accept has succeeded, in which case ec is clear
    // and only is_open() tells; the new socket is then closed by its destructor.
    if (ec == asio::error::operation_aborted || !impl->acceptor.is_open()) co_return;
    if (ec) {
      // Out of file descriptors: a stranger's connection or one waiting for a request gives its
      // own back, so that the API stays reachable; without one, wait a moment.
      const bool outOfDescriptors =
          ec == asio::error::no_descriptors || ec == error_code(ENFILE, asio::error::get_system_category());
      if (outOfDescriptors && impl->connections.CloseLeastNeeded()) continue;
      impl->engine.lines().Err("accept failed: " + ec.message() + "\n");
      // Without the pause a lasting error would make the loop spin and flood the log. Stop does
      // not cut the pause short; the loop condition notices it afterwards.
      asio::steady_timer pause(impl->executor, kAcceptRetryDelay);
      co_await pause.async_wait(kNoThrow);
      continue;
    }
    std::unique_ptr<Connections::Slot> slot = impl->connections.Admit(impl->policy.guards->Identifies());
    if (!slot) {
      // Every connection is an identified client's with a request in progress: the newcomer is
      // the one turned away.
      error_code ignored;
      socket.close(ignored);
      continue;
    }
    // The client is left empty because serveConnection fills it in from the socket.
    SessionSettings settings{.engine = impl->engine,
                             .bound = impl->bound,
                             .client = {},
                             .limits = impl->limits,
                             .spool = impl->spool,
                             .policy = impl->policy};
    // The connection runs detached from this loop, so an exception in it goes to the completion
    // handler and accepting continues.
    asio::co_spawn(impl->executor,
                   serveConnection(std::move(socket), std::move(settings), std::move(slot)),
                   common::LogFailure{impl->engine.lines(), "connection"});
  }
}

void Server::Stop() {
  error_code ignored;
  // Closing completes a pending accept with operation_aborted. A second close, as when the
  // destructor follows an explicit Stop, does nothing.
  impl_->acceptor.close(ignored);
}

}  // namespace kestrium::http

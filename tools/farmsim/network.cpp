// SPDX-License-Identifier: Apache-2.0
#include "network.h"

#include "cgminer_server.h"
#include "connection.h"
#include "http_server.h"
#include "kr5_site.h"
#include "krx_site.h"
#include "limits.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrium::farmsim {

namespace {

using asio::ip::tcp;
using common::MakeError;

// Holds its own share of the acceptor, so the object outlives setListening dropping its pointer
// while an accept is still pending.
asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor,
                                 std::function<void(tcp::socket)> handler) {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    // Closing the acceptor aborts a pending accept, which ends the loop. The is_open test covers a
    // close that fell elsewhere, such as during the pause below, where the next accept fails with
    // a different error.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      // Out of descriptors, most likely: give live connections time to end.
      co_await Pause(kAcceptRetryPause);
      continue;
    }
    handler(std::move(socket));
  }
}

// Owns the socket in its own coroutine frame, because HoldSilently works on a reference to it.
asio::awaitable<void> holdSilently(tcp::socket socket) { co_await HoldSilently(socket); }

std::string endpointText(const tcp::endpoint& e) {
  return e.address().to_string() + ":" + std::to_string(e.port());
}

}  // namespace

// Both callbacks capture this, so the object must stay where it was built. The control API gets
// the result of SyncPorts to pass on; a reboot has nobody to tell and drops it.
Network::Network(asio::io_context& io, Farm& farm, Drift& drift, asio::ssl::context& tls, SshServer& ssh,
                 UpgradeSettings upgrade)
    : io_(io),
      farm_(farm),
      tls_(tls),
      ssh_(ssh),
      control_(farm, drift, [this](std::size_t machine) { return SyncPorts(machine); }),
      reboots_(io, farm, upgrade, [this](std::size_t machine) { (void)SyncPorts(machine); }),
      ports_(farm.Size()) {
  // Built in farm order, because accepted() looks a site up by machine index.
  sites_.reserve(farm.Size());
  for (std::size_t i = 0; i < farm.Size(); ++i) {
    if (farm.Initial(i).family == Family::kr5) sites_.push_back(std::make_unique<Kr5Site>(farm, i, reboots_));
    else sites_.push_back(std::make_unique<KrxSite>(farm, i));
  }
}

common::Result<Network::Acceptor> Network::listen(const tcp::endpoint& endpoint, Handler handler) {
  auto acceptor = std::make_shared<tcp::acceptor>(io_);
  boost::system::error_code ec;
  acceptor->open(endpoint.protocol(), ec);
  // Lets a port be bound again after a simulated reboot although old connections on it may still
  // linger in the TCP stack. Each step runs only if the one before succeeded, so ec keeps the
  // first error.
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(tcp::socket::max_listen_connections, ec);
  if (ec) return MakeError("cannot listen on " + endpointText(endpoint) + ": " + ec.message());
  Spawn(io_.get_executor(), acceptLoop(acceptor, std::move(handler)));
  return acceptor;
}

std::uint16_t Network::portOf(Service service) {
  switch (service) {
    case Service::https:
      return kHttpsPort;
    case Service::http:
      return kHttpPort;
    case Service::ssh:
      return kSshPort;
    case Service::cgminer:
      break;
  }
  return kCgminerPort;
}

// Acts only on a change: a port already in the wanted state is left alone, so repeated calls do no
// harm to a running listener.
common::Result<void> Network::setListening(std::size_t machine, Service service, bool listening) {
  Acceptor& acceptor = ports_[machine][static_cast<std::size_t>(service)];
  if (listening && !acceptor) {
    auto opened = listen(
        tcp::endpoint(farm_.Initial(machine).address, portOf(service)),
        [this, machine, service](tcp::socket socket) { accepted(machine, service, std::move(socket)); });
    if (!opened) return opened.error();
    acceptor = *opened;
  } else if (!listening && acceptor) {
    boost::system::error_code ignored;
    // Ends only the listening; connections already accepted have their own sockets and are not
    // closed here.
    acceptor->close(ignored);
    acceptor.reset();
  }
  return {};
}

common::Result<void> Network::SyncPorts(std::size_t machine) {
  const Faults faults = farm_.FaultsOf(machine);
  const bool rebooting = farm_.With(machine, [](const Machine& m) { return m.rebooting; });
  const bool kr5 = farm_.Initial(machine).family == Family::kr5;
  for (Service service : kr5 ? std::vector{Service::https, Service::cgminer}
                             : std::vector{Service::http, Service::ssh, Service::cgminer}) {
    // A kr5 machine with cgminerDown keeps 443 open and closes 4028; offline or rebooting closes
    // both.
    const bool listening = !faults.offline && !rebooting && !(service == Service::cgminer && faults.cgminerDown);
    // The first failure ends the pass, and ports handled before it keep their new state. A later
    // call picks up what is left.
    if (auto r = setListening(machine, service, listening); !r) return r;
  }
  return {};
}

common::Result<tcp::endpoint> Network::Start(std::uint16_t controlPort) {
  for (std::size_t i = 0; i < farm_.Size(); ++i) {
    if (auto r = SyncPorts(i); !r) return r.error();
  }
  auto control = listen(
      tcp::endpoint(asio::ip::address_v4::loopback(), controlPort),
      [this](tcp::socket socket) { Spawn(io_.get_executor(), ServeHttp(std::move(socket), control_)); });
  if (!control) return control.error();
  controlAcceptor_ = *control;
  // Read back from the socket, because a requested port of 0 lets the system choose one.
  control_.Bound(controlAcceptor_->local_endpoint().port());
  Spawn(io_.get_executor(), sweepSsh());
  return controlAcceptor_->local_endpoint();
}

void Network::accepted(std::size_t machine, Service service, tcp::socket socket) {
  const auto executor = io_.get_executor();
  // Looked up for each new connection, so switching the fault affects the next one without
  // reopening ports. It comes before any protocol: the client connects but gets not even a TLS
  // handshake.
  if (farm_.FaultsOf(machine).silent) return Spawn(executor, holdSilently(std::move(socket)));
  switch (service) {
    case Service::https:
      return Spawn(executor, ServeHttps(std::move(socket), tls_, *sites_[machine]));
    case Service::http:
      return Spawn(executor, ServeHttp(std::move(socket), *sites_[machine]));
    case Service::ssh:
      // SSH sessions are handed to the shared SshServer instead of running as a coroutine here;
      // sweepSsh() calls its Sweep() once a second.
      return ssh_.Serve(std::move(socket), machine);
    case Service::cgminer:
      return Spawn(executor, ServeCgminer(std::move(socket), farm_, machine));
  }
}

asio::awaitable<void> Network::sweepSsh() {
  for (;;) {
    co_await Pause(std::chrono::seconds(1));
    ssh_.Sweep();
  }
}

}  // namespace kestrium::farmsim

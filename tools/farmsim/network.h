// SPDX-License-Identifier: Apache-2.0
// Every listening socket of the farm: each machine's ports on its own loopback address (so a
// connection's machine is the one whose listener took it), and the control API on 127.0.0.1.
#pragma once

#include "common/result.h"
#include "control_site.h"
#include "drift.h"
#include "farm.h"
#include "site.h"
#include "ssh_server.h"
#include "upgrade.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kestrium::farmsim {

namespace asio = boost::asio;

inline constexpr std::uint16_t kHttpsPort = 443;
inline constexpr std::uint16_t kHttpPort = 80;
inline constexpr std::uint16_t kSshPort = 22;
inline constexpr std::uint16_t kCgminerPort = 4028;

class Network {
 public:
  Network(asio::io_context& io, Farm& farm, Drift& drift, asio::ssl::context& tls, SshServer& ssh,
          UpgradeSettings upgrade);

  // Binds every port of every machine, then the control API on 127.0.0.1:`controlPort` (0: any).
  // Fails with the address and port it could not bind.
  common::Result<asio::ip::tcp::endpoint> Start(std::uint16_t controlPort);

  // Opens or closes a machine's ports as its faults ask: all closed while it is offline or
  // rebooting, 4028 closed while its cgminer is down. A closed port refuses connections.
  common::Result<void> SyncPorts(std::size_t machine);

 private:
  enum class Service { https, http, ssh, cgminer };
  static constexpr std::size_t kServices = 4;
  using Acceptor = std::shared_ptr<asio::ip::tcp::acceptor>;
  using Handler = std::function<void(asio::ip::tcp::socket)>;

  static std::uint16_t portOf(Service service);
  common::Result<Acceptor> listen(const asio::ip::tcp::endpoint& endpoint, Handler handler);
  common::Result<void> setListening(std::size_t machine, Service service, bool listening);
  void accepted(std::size_t machine, Service service, asio::ip::tcp::socket socket);
  asio::awaitable<void> sweepSsh();

  asio::io_context& io_;
  Farm& farm_;
  asio::ssl::context& tls_;
  SshServer& ssh_;
  std::vector<std::unique_ptr<Site>> sites_;
  ControlSite control_;
  Reboots reboots_;
  Acceptor controlAcceptor_;
  // By machine and service; null while closed.
  std::vector<std::array<Acceptor, kServices>> ports_;
};

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// Kestrium Tool: serves the operator page and its API on 127.0.0.1:38762 and shows it in a window.
// The process lives as long as the window; with -headless (or -api off, which serves neither page
// nor API) it runs until SIGINT or SIGTERM.
#include "common/line_sink.h"
#include "http/server.h"
#include "main/logger.h"
#include "main/metrics_access.h"
#include "main/options.h"
#include "main/routes.h"
#include "main/window_resources.h"
#include "platform/listener.h"
#include "platform/platform.h"
#include "service/curtail/devices.h"
#include "service/curtail/limits.h"
#include "service/curtail/site.h"
#include "service/services.h"
#include "service/watch/limits.h"
#include "service/watch/watch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef KESTRIUM_BUILT_AT
#define KESTRIUM_BUILT_AT ""
#endif
#ifndef KESTRIUM_APP_NAME
#define KESTRIUM_APP_NAME "kestrium-tool"
#endif

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace kestrium;

const tcp::endpoint kListenAddress{asio::ip::make_address_v4("127.0.0.1"), 38762};

std::string addressText(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// The process ends here on every path: jobs still running are cut, as the window closing means.
[[noreturn]] void quit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  platform::ExitNow(status);
}

// A second copy must stop before any window opens: take the address for an instant.
void probeListenAddress(asio::io_context& io) {
  tcp::acceptor probe(io);
  boost::system::error_code ec;
  probe.open(kListenAddress.protocol(), ec);
  // As the server does (platform/listener.h): a live listener refuses the bind.
  if (!ec) ec = platform::ReserveAddress(probe);
  if (!ec) probe.bind(kListenAddress, ec);
  if (!ec) probe.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "listen tcp %s: bind: %s\n", addressText(kListenAddress).c_str(), ec.message().c_str());
    std::fprintf(stderr, "kestrium-tool stopped at start-up: %s is taken (is another copy running?)\n",
                 addressText(kListenAddress).c_str());
    quit(2);
  }
  probe.close(ec);
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseOneHeap();
  // Scans hold many sockets at once (three per address in flight): as many as the system allows.
  platform::RaiseOpenFileLimit();

  const std::string program = argc > 0 ? argv[0] : "kestrium-tool";
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const main::Options options = main::ParseOptions(program, args, std::cerr);
  if (options.refused) quit(3);
  const bool windowless = options.headless || !options.api;
  if (windowless) platform::UseParentConsole();
  std::optional<main::ScrapeAccess> metricsAccess;
  if (options.metrics) {
    auto access = main::MetricsAccess(*options.metrics, options.metricsTokenFile);
    if (!access) {
      std::fprintf(stderr, "kestrium-tool stopped at start-up: %s\n", access.error().text.c_str());
      quit(3);
    }
    metricsAccess = std::move(*access);
  }

  asio::io_context io;
  auto work = asio::make_work_guard(io);

  // They live as long as the process: it ends with _exit, never by returning from main.
  // Without the operator's address, which a second copy would find taken, the data folder's lock
  // keeps a second copy from starting.
  std::optional<platform::FolderLock> dataFolderLock;
  if (!options.api) {
    auto lock = platform::FolderLock::Take(platform::DataFolder(KESTRIUM_APP_NAME));
    if (!lock) {
      std::fprintf(stderr, "kestrium-tool stopped at start-up: %s\n", lock.error().text.c_str());
      quit(2);
    }
    dataFolderLock.emplace(std::move(*lock));
  }
  common::ConsoleSink console;
  service::Services services(console);
  services.ipReports().StartUDP(io.get_executor(), console);

  http::Engine engine(console);
  http::Server server(io.get_executor(), engine, main::OperatorPolicy());
  if (options.api) {
    main::InitRoutes(engine, services);
    probeListenAddress(io);
    if (auto bound = server.Listen(kListenAddress); bound) {
      services.transport().SetOwnAddress(*bound);
      asio::co_spawn(io, server.Serve(), asio::detached);
    } else {
      std::fprintf(stderr, "%s\n", bound.error().text.c_str());
    }
  }

  http::Engine metricsEngine(console);
  std::optional<http::Server> metricsServer;
  if (options.metrics) {
    main::InitMetricsRoutes(metricsEngine, services);
    http::ServerLimits metricsLimits;
    metricsLimits.maxConnections = http::kMaxScrapeConnections;
    metricsServer.emplace(io.get_executor(), metricsEngine,
                          main::MetricsPolicy(metricsEngine.router(), *metricsAccess, console), metricsLimits);
    const tcp::endpoint at(asio::ip::make_address(options.metrics->address), options.metrics->port);
    auto bound = metricsServer->Listen(at);
    if (!bound) {
      std::fprintf(stderr, "%s\n", bound.error().text.c_str());
      std::fprintf(stderr, "kestrium-tool stopped at start-up: cannot listen on the metrics address %s\n",
                   addressText(at).c_str());
      quit(2);
    }
    asio::co_spawn(io, metricsServer->Serve(), asio::detached);
  }
  if (!options.watchList.empty()) {
    service::WatchPlan plan{
        .addresses = options.watchList, .every = options.every, .rescanEvery = service::kRescanEvery};
    asio::co_spawn(io, service::RunWatch(services, std::move(plan)), common::LogFailure{console, "watch"});
  }
  if (!options.curtailWindows.empty()) {
    service::SiteCurtailPlan plan{
        .windows = options.curtailWindows,
        .dataFolder = platform::DataFolder(KESTRIUM_APP_NAME),
        .pace = {.verify = service::kDefaultCurtailVerify,
                 .holdCheck = service::kDefaultCurtailHoldCheck,
                 .poll = service::kCurtailVerifyPoll}};
    asio::co_spawn(io, service::RunSiteCurtailment(services, service::FarmDevices(services), std::move(plan)),
                   common::LogFailure{console, "curtail"});
  }

  // The network thread never takes the stop requests: they either end the process (window) or
  // are awaited by the main thread (-headless).
  platform::StopRequests stopRequests;
  std::thread network([&io] { io.run(); });
  network.detach();
  stopRequests.Release();

  main::LogLine(std::string("Running app built at ") + KESTRIUM_BUILT_AT);

  const std::string home = "http://" + addressText(kListenAddress);
  if (windowless) {
    if (options.api) {
      std::printf("Kestrium Tool is serving %s (no window; stop with Ctrl+C)\n", home.c_str());
    } else {
      std::printf("Kestrium Tool is running without its page and API (-api off; stop with Ctrl+C)\n");
    }
    std::fflush(stdout);
    stopRequests.Wait();
    quit(0);
  }

  const auto dataFolder = platform::DataFolder(KESTRIUM_APP_NAME);
  if (auto restored = main::RestoreWindowResources(dataFolder); !restored) {
    main::LogLine("running bootstrap failed: " + restored.error().text);
    quit(1);
  }
  platform::WindowOptions window;
  window.url = home;
  window.debug = options.debug;
  window.iconPath = dataFolder / "resources" / "icon.png";
  window.dataFolder = dataFolder;
  window.appName = KESTRIUM_APP_NAME;
  if (auto shown = platform::RunWindow(window); !shown) {
    main::LogLine("running bootstrap failed: " + shown.error().text);
    quit(1);
  }
  quit(0);
}

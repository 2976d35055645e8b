// SPDX-License-Identifier: Apache-2.0
// kestrium-farmsim: a farm of simulated mining machines on loopback addresses, with a control
// API, until SIGINT or SIGTERM; or, with "report", one IP report datagram.
#include "connection.h"
#include "drift.h"
#include "farm.h"
#include "limits.h"
#include "network.h"
#include "options.h"
#include "preset.h"
#include "report.h"
#include "ssh_server.h"
#include "tls.h"

#include <boost/asio/signal_set.hpp>
#include <libssh/libssh.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <vector>

namespace kestrium::farmsim {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Each machine holds two or three listening sockets; a thousand machines outgrow the usual
// limit of 1024 open files.
common::Result<void> raiseOpenFileLimit(std::size_t machines) {
  // Works out the descriptors the whole farm will need, so a shortage shows at startup and not
  // later as failed accepts.
  const rlim_t needed = machines * kFilesPerMachine + kSpareFiles;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return common::MakeError("cannot read the open-file limit");
  if (limit.rlim_cur >= needed) return {};
  // An ordinary process may raise its soft limit no further than the hard one, so the request is
  // capped there. With 5000 needed and a hard limit of 4096, setrlimit succeeds at 4096, and the
  // second test below still reports the shortfall.
  limit.rlim_cur = std::min<rlim_t>(std::max(needed, limit.rlim_cur), limit.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < needed) {
    return common::MakeError("the open-file limit (" + std::to_string(limit.rlim_max) + ") is too low for " +
                             std::to_string(machines) + " machines; it needs " + std::to_string(needed));
  }
  return {};
}

// Only prints and hands the status back; the caller must return it for the process to end with
// that exit code.
int fail(std::string_view text, int status = kExitFailure) {
  std::cerr << "kestrium-farmsim: " << text << std::endl;
  return status;
}

int runReport(std::span<const std::string_view> args) {
  auto options = ParseReportOptions(args);
  // Bad arguments exit with 2 and the usage text; a datagram that could not be sent exits with 1
  // and its error alone.
  if (!options) return fail(options.error().text + "\n" + std::string(kUsage), kExitUsage);
  if (auto sent = SendReport(*options); !sent) return fail(sent.error().text);
  return 0;
}

int runFarm(std::span<const std::string_view> args) {
  const auto started = std::chrono::steady_clock::now();
  auto options = ParseFarmOptions(args);
  if (!options) return fail(options.error().text + "\n" + std::string(kUsage), kExitUsage);
  const Layout& layout = options->layout;
  // Must come before the network opens its listeners, which would otherwise run into the old
  // limit.
  if (auto raised = raiseOpenFileLimit(layout.kr5 + layout.krx); !raised) return fail(raised.error().text);

  // Network keeps references to the farm, the TLS context, the SSH server and the io_context, so
  // all of them are declared before it and are destroyed after it.
  Farm farm(MakeMachines(layout));
  auto tls = MakeMachineTls();
  if (!tls) return fail(tls.error().text);
  auto ssh = SshServer::Create(farm);
  if (!ssh) return fail(ssh.error().text);

  boost::asio::io_context io(1);
  Drift drift(farm, options->drift);
  Network network(io, farm, drift, **tls, **ssh, options->upgrade);
  auto control = network.Start(options->controlPort);
  if (!control) return fail(control.error().text);

  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Size() - 1 relies on ParseFarmOptions having refused a farm of zero machines. The closing
  // std::endl flushes, so a program reading this through a pipe gets the control port before
  // io.run() blocks.
  std::cout << "machines " << farm.Initial(0).address << " - " << farm.Initial(farm.Size() - 1).address
            << "\n"
            << "kr5 " << layout.kr5 << " krx " << layout.krx << " started in " << ms.count() << " ms\n"
            << "control " << control->address() << ":" << control->port() << std::endl;

  Spawn(io.get_executor(), drift.Run());
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // stop() makes run() return without waiting for open connections to finish.
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}

}  // namespace

}  // namespace kestrium::farmsim

int main(int argc, char** argv) {
  using namespace kestrium::farmsim;
  // A peer that leaves mid-reply must cost an error code, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // "report" counts only as the first argument; anywhere else it reaches the farm parser and is
  // refused as an unknown option.
  if (!args.empty() && args.front() == "report") return runReport(std::span(args).subspan(1));
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  ssh_init();
  const int status = runFarm(args);
  // Runs after runFarm has returned, when its SshServer is already destroyed.
  ssh_finalize();
  return status;
}

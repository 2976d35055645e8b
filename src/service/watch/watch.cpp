// SPDX-License-Identifier: Apache-2.0
#include "service/watch/watch.h"

#include "service/scan/scan.h"
#include "service/scan/status.h"
#include "service/base/json_threads.h"
#include "service/watch/exposition.h"
#include "service/watch/farm.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <memory>
#include <utility>

namespace kestrium::service {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::string summaryLine(std::uint64_t pass, bool scan, std::size_t addresses, const PassSummary& summary,
                        std::chrono::duration<double> took) {
  char seconds[32] = {};
  std::snprintf(seconds, sizeof seconds, "%.2f", took.count());
  return "watch: pass " + std::to_string(pass) + (scan ? " (scan)" : " (refresh)") + " of " +
         std::to_string(addresses) + " addresses: " + std::to_string(summary.up) + " up, " +
         std::to_string(summary.offline) + " offline, " + std::to_string(summary.found) + " new, " +
         std::to_string(summary.dropped) + " dropped, " + seconds + " s\n";
}

// Reads `list` with the fast scan, keeping only each machine's reading (a record whole holds
// every cgminer reply: thousands of those would be megabytes).
awaitable<std::vector<MachineReading>> readList(const Services& services, const ScanKind& kind,
                                                std::vector<std::string> list) {
  std::vector<MachineReading> readings;
  if (list.empty()) co_return readings;
  const GroupReport keep = [&readings](std::vector<nlohmann::json> devices, std::size_t) -> awaitable<bool> {
    for (const nlohmann::json& record : devices) readings.push_back(ReadMachine(record));
    co_return true;
  };
  const std::vector<std::string> noPriority;
  co_await Scan(services, kind, std::move(list), noPriority, /*fast=*/true, keep);
  co_return readings;
}

}  // namespace

awaitable<void> RunWatch(const Services& services, WatchPlan plan) {
  const ScanKind kind = WatchScan(services);
  WatchedFarm farm;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::size_t refreshes = 0;
  for (std::uint64_t pass = 1;; ++pass) {
    const Clock::time_point started = Clock::now();
    const bool scan = pass == 1 || refreshes == plan.rescanEvery;
    refreshes = scan ? 0 : refreshes + 1;
    std::vector<std::string> list = scan ? plan.addresses : farm.Addresses();
    std::vector<MachineReading> readings = co_await readList(services, kind, list);
    const auto now = std::chrono::system_clock::now();
    const PassSummary summary = farm.Record(list, std::move(readings), now);
    const std::chrono::duration<double> took = Clock::now() - started;
    auto snapshot = std::make_shared<FarmSnapshot>(farm.Snapshot(pass, took, now));
    // Thousands of machines take a while to write: off the network thread, once per pass. The
    // closure is named: g++ 12 mishandles closures made inside a co_await expression.
    auto write = [snapshot] { return FarmMetricsText(*snapshot); };
    snapshot->metricsText = co_await OnJsonThread(services.jsonThreads(), std::move(write));
    services.farm().Publish(std::move(snapshot));
    services.lines().Out(summaryLine(pass, scan, list.size(), summary, took));
    timer.expires_at(started + plan.every);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "service/scan/scan.h"

#include "service/scan/fast_scan.h"
#include "service/scan/limits.h"
#include "utils/array_util/array_util.h"

#include <string>
#include <utility>

namespace kestrium::service {

// Runs a scan over a list split into priority addresses and the rest, either through FastScan's
// window or group by group through WsScan. In the group path, kind.probe yields records, getStat
// collects them and report receives them with the progress. Progress counts over the whole list,
// not over one part, so the total is taken before the list is released. ScanOne is the same scan
// with a list of one.
awaitable<void> Scan(const Services& services, const ScanKind& kind, std::vector<std::string> list,
                     const std::vector<std::string>& ipFirst, bool fast, const GroupReport& report) {
  if (!kind.quiet) services.lines().Out("total ip num: " + std::to_string(list.size()) + "\n");
  std::vector<std::string> priority = utils::Intersect(ipFirst, list);
  std::vector<std::string> rest = utils::Difference(list, priority);
  const std::size_t total = list.size();
  const std::size_t priorityCount = priority.size();
  // Swapping with an empty vector frees the storage, which clear() would keep.
  std::vector<std::string>().swap(list);  // the two parts hold the addresses now
  if (fast) {
    std::vector<std::vector<std::string>> parts;
    parts.push_back(std::move(priority));
    parts.push_back(std::move(rest));
    co_await FastScan(services, kind, std::move(parts), total, report);
    co_return;
  }
  co_await WsScan(services, kind, std::move(priority), 0, total, report);
  // Starting from priorityCount lets the progress run on: after 3 priority addresses of 256, the
  // first line here shows 1%.
  co_await WsScan(services, kind, std::move(rest), priorityCount, total, report);
}

awaitable<std::optional<nlohmann::json>> ScanOne(const Services& services, const ScanKind& kind, std::string address) {
  std::optional<nlohmann::json> record;
  const GroupReport keep = [&record](std::vector<nlohmann::json> devices, std::size_t) -> awaitable<bool> {
    // With one address there is at most one device; if none is reported, record stays empty.
    if (!devices.empty()) record = std::move(devices.front());
    co_return true;
  };
  std::vector<std::string> list;
  list.push_back(std::move(address));
  const std::vector<std::string> noPriority;
  co_await Scan(services, kind, std::move(list), noPriority, /*fast=*/true, keep);
  co_return record;
}

awaitable<void> WsScan(const Services& services, const ScanKind& kind, std::vector<std::string> ips,
                       std::size_t done, std::size_t total, const GroupReport& report) {
  // An empty part writes no line and sends no report.
  if (ips.empty()) co_return;
  const std::vector<std::vector<std::string>> groups = utils::ArrayInGroupsOf(ips, kGroupSize);
  std::vector<std::string>().swap(ips);  // the groups hold the addresses now
  // Every address of a group starts at once, within the process's budget.
  const AddressTask bounded = [&services, &kind](std::string address) -> awaitable<std::optional<nlohmann::json>> {
    // Held until the probe has finished, so the address counts against the budget for its whole
    // duration.
    const Places::Place place = co_await services.connectionBudget().Take();
    co_return co_await kind.probe(std::move(address));
  };
  for (const std::vector<std::string>& group : groups) {
    if (!kind.quiet) services.lines().Out(kind.groupLine(group, done, total));
    std::vector<nlohmann::json> devices = co_await getStat(group, bounded);
    // Advanced before the report, so the report includes this group while its line above did not:
    // 256 addresses report 39, 78 and 100.
    done += group.size();
    if (!co_await report(std::move(devices), done * 100 / total)) co_return;
  }
}

}  // namespace kestrium::service

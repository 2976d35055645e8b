// SPDX-License-Identifier: Apache-2.0
#include "service/watch/farm.h"

#include "service/scan/address_list.h"
#include "service/watch/exposition.h"
#include "service/watch/limits.h"

#include <optional>
#include <unordered_set>
#include <utility>

namespace kestrium::service {

std::vector<std::string> WatchedFarm::Addresses() const {
  std::vector<std::string> list;
  list.reserve(machines_.size());
  for (const auto& [value, machine] : machines_) list.push_back(machine.reading.ip);
  return list;
}

PassSummary WatchedFarm::Record(std::span<const std::string> addresses, std::vector<MachineReading> readings,
                                std::chrono::system_clock::time_point now) {
  PassSummary summary;
  std::unordered_set<std::uint32_t> answered;
  for (MachineReading& reading : readings) {
    const auto value = IPv4Value(reading.ip);
    if (!value) continue;
    answered.insert(*value);
    auto [entry, added] = machines_.try_emplace(*value);
    if (added) ++summary.found;
    entry->second = WatchedMachine{.reading = std::move(reading), .up = true, .lastSeen = now};
  }
  for (const std::string& address : addresses) {
    const auto value = IPv4Value(address);
    if (!value || answered.contains(*value)) continue;
    if (auto known = machines_.find(*value); known != machines_.end()) known->second.up = false;
  }
  for (auto it = machines_.begin(); it != machines_.end();) {
    if (now - it->second.lastSeen >= kDropUnseenAfter) {
      it = machines_.erase(it);
      ++summary.dropped;
    } else {
      ++(it->second.up ? summary.up : summary.offline);
      ++it;
    }
  }
  return summary;
}

FarmSnapshot WatchedFarm::Snapshot(std::uint64_t passes, std::chrono::duration<double> lastPassDuration,
                                   std::chrono::system_clock::time_point lastPassTime) const {
  FarmSnapshot snapshot;
  snapshot.passes = passes;
  snapshot.lastPassDuration = lastPassDuration;
  snapshot.lastPassTime = lastPassTime;
  snapshot.machines.reserve(machines_.size());
  for (const auto& [value, machine] : machines_) {
    snapshot.machines.push_back(machine);
    if (machine.up) {
      ++snapshot.online;
      snapshot.totalHashRate += machine.reading.figures.hashRateAverage.value_or(0);
    } else {
      ++snapshot.offline;
    }
  }
  return snapshot;
}

FarmBoard::FarmBoard() {
  auto empty = std::make_shared<FarmSnapshot>();
  empty->metricsText = FarmMetricsText(*empty);
  snapshot_ = std::move(empty);
}

std::shared_ptr<const FarmSnapshot> FarmBoard::Snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

void FarmBoard::Publish(std::shared_ptr<const FarmSnapshot> snapshot) {
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(snapshot);
}

}  // namespace kestrium::service

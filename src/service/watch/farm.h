// SPDX-License-Identifier: Apache-2.0
// The machines the watch knows, pass after pass, and the picture of them that the metrics show.
//
// WatchedFarm belongs to the watch's coroutine alone. After every pass the watch publishes a
// FarmSnapshot on the FarmBoard (the service context's farm()), which any thread reads.
#pragma once

#include "service/watch/machine_reading.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kestrium::service {

struct WatchedMachine {
  MachineReading reading;  // from the last pass that found the machine
  bool up = false;         // it answered the last pass that read its address
  std::chrono::system_clock::time_point lastSeen;
};

struct FarmSnapshot {
  std::vector<WatchedMachine> machines;  // ascending address order
  std::size_t online = 0;
  std::size_t offline = 0;
  double totalHashRate = 0;  // hashes per second: the average rates of the machines up
  std::uint64_t passes = 0;
  std::chrono::duration<double> lastPassDuration{0};
  std::chrono::system_clock::time_point lastPassTime{};  // when the last pass ended
  // The farm's part of the metrics (FarmMetricsText of the above), written once per pass so
  // that a scrape only copies it.
  std::string metricsText{};
};

// What one pass changed, for its summary line.
struct PassSummary {
  std::size_t up = 0;
  std::size_t offline = 0;
  std::size_t found = 0;    // machines the watch did not know before
  std::size_t dropped = 0;  // unseen for kDropUnseenAfter
};

class WatchedFarm {
 public:
  // The addresses of the known machines, ascending: what a refresh reads.
  std::vector<std::string> Addresses() const;

  // One pass read `addresses` and found `readings` among them (each with its ip): those are up
  // and seen at `now`, the known machines among the addresses that gave nothing are down. Then
  // every machine unseen since `now` - kDropUnseenAfter leaves.
  PassSummary Record(std::span<const std::string> addresses, std::vector<MachineReading> readings,
                     std::chrono::system_clock::time_point now);

  FarmSnapshot Snapshot(std::uint64_t passes, std::chrono::duration<double> lastPassDuration,
                        std::chrono::system_clock::time_point lastPassTime) const;

 private:
  std::map<std::uint32_t, WatchedMachine> machines_;  // by address value, so in address order
};

class FarmBoard {
 public:
  FarmBoard();

  // Never null: an empty farm until the first pass.
  std::shared_ptr<const FarmSnapshot> Snapshot() const;
  void Publish(std::shared_ptr<const FarmSnapshot> snapshot);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const FarmSnapshot> snapshot_;
};

}  // namespace kestrium::service

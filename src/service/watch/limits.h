// SPDX-License-Identifier: Apache-2.0
// Bounds and pace of the watch.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrium::service {

// Addresses of every -watch range together.
inline constexpr std::size_t kMaxWatchAddresses = 65536;

// The interval between passes: -every, in whole seconds, minutes or hours.
inline constexpr std::chrono::seconds kDefaultWatchEvery{std::chrono::minutes(5)};
inline constexpr std::chrono::seconds kMinWatchEvery{std::chrono::minutes(1)};
// A longer interval would let every machine go stale between two passes.
inline constexpr std::chrono::seconds kMaxWatchEvery{std::chrono::hours(24)};

// Every this many refreshes, the pass is a scan of the ranges, to find machines added since.
inline constexpr std::size_t kRescanEvery = 12;

// A machine no pass has seen for this long leaves the watch (and the metrics).
inline constexpr std::chrono::seconds kDropUnseenAfter{std::chrono::hours(24)};

// The samples of one machine in the metrics, at most: what the bounds of its labels (a reading's
// texts, service/reading/limits.h) allow, checked where the exposition is written.
inline constexpr std::size_t kMaxMachineExpositionBytes = 16 * 1024;

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// Bounds of a scan.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace kestrium::service {

// Addresses per progress report. The normal scan runs its list group by group, every address of
// a group in parallel.
inline constexpr std::size_t kGroupSize = 100;

// The fast scan: addresses in flight at once, the next starting as one finishes. On a flat farm
// network each unanswered address holds a neighbour entry for about 3 s, so this many every
// kLivenessLimit keeps about 1,024 entries, the kernel's default hard limit; more would make it
// drop SYNs to live machines too.
inline constexpr std::size_t kFastWindow = 512;
// Full probes (web interfaces and cgminer) at once within one fast scan, so memory stays bounded.
inline constexpr std::size_t kFastFullProbes = 256;
// The liveness probe: TCP connects to these ports at once; an address where none accepts within
// the limit (one SYN retransmission on Linux) holds no machine.
inline constexpr std::array<unsigned short, 3> kLivenessPorts = {443, 80, 4028};
inline constexpr std::chrono::milliseconds kLivenessLimit{1500};

// A probe that failed for a reason on this computer (no descriptor, buffer or memory) is tried
// again after this pause, for at most this long; its outcome says nothing about the address.
inline constexpr std::chrono::milliseconds kLocalRetryPause{100};
inline constexpr std::chrono::seconds kLocalRetryLimit{30};

}  // namespace kestrium::service

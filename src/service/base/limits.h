// SPDX-License-Identifier: Apache-2.0
// Time limits and attempts of the device clients, for both profiles, and the width of a batch
// command. Each HTTP limit covers one whole request: connecting, sending, and reading the whole
// reply.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrium::service {

// The service profile (scans and batch commands): every kr5 request, the krx login and krxGet.
inline constexpr std::chrono::milliseconds kServiceRequestLimit{3000};
// The krx settings form post.
inline constexpr std::chrono::milliseconds kKrxPostLimit{10000};
// The controller profile (handlers that wait on one machine): kr5 POST (logins included) and GET.
inline constexpr std::chrono::milliseconds kControllerPostLimit{600000};
inline constexpr std::chrono::milliseconds kControllerGetLimit{5000};

// Addresses whose last kr5 login pair is remembered: a /16 of machines.
inline constexpr std::size_t kRememberedPairLimit = 65536;

// Machines one batch command works on at once; a longer list runs in waves as places free up.
inline constexpr std::size_t kBatchWindow = 100;

// Machine replies longer than this are decoded on the JSON threads, never on the network thread.
inline constexpr std::size_t kInlineDecodeLimit = 64 * 1024;
// The JSON threads: large replies decoded and scan messages written, this many at once.
inline constexpr std::size_t kJsonThreads = 2;
// A machine reply holding more values than this fails to decode. The largest reply a machine
// sends ("stats" of a machine with several hash boards) holds a few hundred; a scan keeps four
// cgminer replies of every machine of a group of 100, so this bounds their memory too.
inline constexpr std::size_t kReplyValueLimit = 4096;

// cgminer commands of the scans: attempts, and the pause between two of them.
inline constexpr int kCgminerAttempts = 3;
inline constexpr std::chrono::seconds kCgminerPause{1};

}  // namespace kestrium::service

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

// Machines one batch command works on at once; a longer list runs in waves as places free up.
inline constexpr std::size_t kBatchWindow = 100;

// cgminer commands of the scans: attempts, and the pause between two of them.
inline constexpr int kCgminerAttempts = 3;
inline constexpr std::chrono::seconds kCgminerPause{1};

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// Bounds of the device transport: reply sizes, redirects, and the blocking pool and time limits
// of SSH sessions. The per-request HTTP time limits belong to the clients that make the requests.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrium::transport {

// A device reply body beyond this fails the request. Machines answer their API calls in well under
// a kilobyte and their web pages (a login's dashboard) in tens of kilobytes; 1 MiB leaves ample
// room while a group of 100 machines replying at the cap stays small next to the host's memory.
inline constexpr std::size_t kReplyBodyLimit = 1024 * 1024;
inline constexpr long kMaxRedirects = 10;

// Connections kept open after their request, for the next request to the same machine (a login and
// the calls after it). A request follows the one before it on the same machine at once, so its
// connection is among the most recently used; the older ones belong to machines a scan has left,
// and each costs about 40 KB (a TLS one more) and a descriptor.
inline constexpr long kIdleConnections = 256;

// Two batch commands of 100 SSH sessions each can run at once without queueing.
inline constexpr std::size_t kBlockingPoolThreads = 200;

// SSH: TCP connect, handshake and each authentication step; then running the command to its exit
// status. A machine that accepts on port 22 and stays silent is given up after these.
inline constexpr std::chrono::seconds kSSHConnectLimit{5};
inline constexpr std::chrono::seconds kSSHCommandLimit{10};
// Output of a command beyond this is read and dropped.
inline constexpr std::size_t kSSHOutputLimit = 1024 * 1024;

}  // namespace kestrium::transport

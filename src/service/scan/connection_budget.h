// SPDX-License-Identifier: Apache-2.0
// One bound for the whole process on the addresses that scans probe at once, shared by every scan
// running, so that concurrent scans together never run out of file descriptors: each address in
// flight is counted as kSocketsPerAddress descriptors, and a quarter of the open-file limit stays
// for everything else (the server's connections, idle device connections, files). A scan takes a
// place before it probes an address and waits while none is free. The budget itself is the service
// context's (service/services.h).
#pragma once

#include <cstddef>

namespace kestrium::service {

// The liveness probe's three connects; the full probe holds at most as many (kr5 and krx at once,
// then cgminer).
inline constexpr std::size_t kSocketsPerAddress = 3;
// Never fewer places than this, whatever the limit.
inline constexpr std::size_t kMinConnectionBudget = 16;

// The number of places for an open-file limit.
std::size_t ConnectionBudgetFor(std::size_t openFileLimit);

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// The fast scan: for farm networks, where an empty address never answers and every probe of it
// would wait for its whole time limit.
//
// A sliding window of kFastWindow addresses in flight, in list order across the parts. Each
// address first gets the liveness probe; only where a port accepted does the kind's full probe
// run (at most kFastFullProbes at once). The reports are those of the normal scan, in the same
// order and with the same progress: one per group of kGroupSize addresses of each part, sent as
// soon as the group is complete and every earlier one has been sent. A group's line is written
// when its first address starts. At the first report that fails no new address starts; those in
// flight end within their limits, and the scan returns once they have.
#pragma once

#include "service/scan/scan.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace kestrium::service {

enum class Liveness { kAccepted, kNobody, kLocalFailure };

// TCP connects to kLivenessPorts of `address` at once: kAccepted as soon as one accepts, kNobody
// when all are refused or kLivenessLimit passes, kLocalFailure when none accepted and a socket
// could not be made or connected for a reason on this computer (no descriptor, buffer, memory or
// local port).
awaitable<Liveness> anyPortAccepts(std::string address);

awaitable<void> FastScan(const Services& services, const ScanKind& kind, std::vector<std::vector<std::string>> parts,
                         std::size_t total, const GroupReport& report);

}  // namespace kestrium::service

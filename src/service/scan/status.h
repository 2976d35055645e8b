// SPDX-License-Identifier: Apache-2.0
// Status collection of the WebSocket scans: which addresses of a group hold a machine of either
// family, and each machine's state as a device record:
//
//   "ip"           the address
//   "type"         "kr5" or "krx": the family whose probe answered
//   "temperature"  the machine's value as it came; null when its reply lacks it
//   "uptime"       kr5 only, and only when the cpuMem request answered; null when it lacks it
//   "defaultPassword"
//                  kr5 only: true when the machine took the factory pair (the pair the program
//                  starts with); absent otherwise
//   "stats", "summary", "pools", "devdetails"
//                  the cgminer replies whole, each one that the machine answered with a JSON
//                  object (see CompleteRecord)
//   "reading"      what the page and the metrics show of the machine (service/reading/reading.h)
//
// A machine counts as found when its kr5 API or its krx statistics page answers; the cgminer API
// alone finds nothing. Every failure at an address leaves out that address or members of its
// record, without a trace; a request that fails for a reason on this computer (no descriptor,
// buffer or memory) is tried again first (RetryLocal). The service profile's time limits bound every request, so a group
// takes about as long as its slowest address.
//
// The coroutines refer to the service context: keep it alive until they are done.
#pragma once

#include "service/scan/scan.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;

// The page's scans: probeAddress for every address, the per-address line for an address where
// nobody answered, and "Scan from <first> to <last>, scan num <n>" as a group starts.
ScanKind StatusScan(const Services& services);

// The watch's scans: probeAddress without its per-address line, and no lines of the scan (quiet).
ScanKind WatchScan(const Services& services);

// Whether a record tells why it lacks cgminer replies: "cgminerErrors", {command: why} for each
// command that failed (present only when one did). Scan records never do; the live read of one
// machine does.
enum class CgminerErrors { kLeftOut, kKept };

// Whether probeAddress writes its line "<address>  <local time>".
enum class ProbeLine { kWritten, kQuiet };

// Both family probes at once (when both answer, the one that delivers second wins), then one
// line "<address>  <local time>" on the context's lines, then the cgminer replies of a found
// machine.
awaitable<std::optional<nlohmann::json>> probeAddress(const Services& services, std::string address,
                                                      CgminerErrors errors = CgminerErrors::kLeftOut,
                                                      ProbeLine line = ProbeLine::kWritten);

// Login, tempAndSpeed (must be an object) and cpuMem: {"type", "temperature"[, "uptime"]
// [, "defaultPassword"]}.
awaitable<std::optional<nlohmann::json>> kr5Probe(const Services& services, std::string address);
// The statistics page without login: {"type", "temperature"}.
awaitable<std::optional<nlohmann::json>> krxProbe(const Services& services, std::string address);
// GET http://<address>/index.php/app/stats with an empty session, as one JSON object.
awaitable<common::Result<nlohmann::json>> krxStat(const Services& services, std::string address);

}  // namespace kestrium::service

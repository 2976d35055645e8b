// SPDX-License-Identifier: Apache-2.0
// The one scan path of the program, for the page's WebSocket scans and the one-shot HTTP scans
// alike: the priority part, the groups of kGroupSize addresses (one after the other, or the
// fast scan's sliding window), the probes, and one report per finished group. The callers decode
// the request, build the address list, and encode and send each report.
#pragma once

#include "service/scan/collect.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;

// What differs between the page's scans and the one-shot scans.
struct ScanKind {
  // The whole probe of one address: the machine's record, or nothing.
  AddressTask probe;
  // The fast scan found nobody at `address` (no port accepted): what the kind leaves behind for it
  // instead of a probe (the page's scan writes its per-address line).
  std::function<void(const std::string& address)> nobodyThere;
  // The stdout line of a group, written as the group starts: the group, the addresses of the
  // list dealt with before it, and the list's length.
  std::function<std::string(const std::vector<std::string>& group, std::size_t done, std::size_t total)> groupLine;
  // A scan that writes no lines of its own: neither "total ip num" nor the group lines (the
  // watch, which writes one line per pass instead).
  bool quiet = false;
};

// One finished group: the records of its machines in address order (an empty list when it held
// none) and the share of the whole list done, in whole percent rounded down. Gives false when the
// report could not be delivered (the client left): the scan then starts nothing more of the part
// (of the whole list, in the fast scan).
using GroupReport = std::function<awaitable<bool>(std::vector<nlohmann::json> devices, std::size_t progress)>;

// Writes "total ip num: <n>" on the context's lines (unless the kind is quiet), then scans the
// addresses of `list` that `ipFirst` names (once) and then the rest, each part in list order, and
// reports every group in that order. Every address probed holds a place of the context's connection budget. Normal: each
// part in groups one after the other (WsScan); a failed report ends the current part, and the
// next part still runs. Fast: FastScan over both parts (see fast_scan.h).
awaitable<void> Scan(const Services& services, const ScanKind& kind, std::vector<std::string> list,
                     const std::vector<std::string>& ipFirst, bool fast, const GroupReport& report);

// One address alone, read as a fast scan of it reads it (its stdout lines included): the machine's
// record, "ip" set, or nothing when no machine answered there.
awaitable<std::optional<nlohmann::json>> ScanOne(const Services& services, const ScanKind& kind, std::string address);

// One part in groups of kGroupSize, one after the other: the group's line, every address of the
// group at once, then the report with the progress (done + addresses so far) * 100 / total. Stops
// after the first report that fails; the group in progress is always probed in full.
awaitable<void> WsScan(const Services& services, const ScanKind& kind, std::vector<std::string> ips,
                       std::size_t done, std::size_t total, const GroupReport& report);

}  // namespace kestrium::service

// Address lists of a scan: a CIDR block or a range over the last two octets, as dotted texts in
// ascending order, no address twice.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::service {

// The largest block a scan takes: a /16, the size of the largest two-octet range.
inline constexpr std::size_t kMaxScanAddresses = 65536;

// Every address of the block, network and broadcast addresses included. Errors: "invalid CIDR
// address: <input>", or a block larger than kMaxScanAddresses.
common::Result<std::vector<std::string>> hosts(std::string_view cidr);

// ip1.ip2.t.f for (t, f) from (ip3, ip4) to (ip5, ip6), whichever end comes first; empty when a
// parameter is outside 0..255. Prints the ordered parameters as one line.
std::vector<std::string> ipGenerate(std::int64_t ip1, std::int64_t ip2, std::int64_t ip3, std::int64_t ip4,
                                    std::int64_t ip5, std::int64_t ip6);

}  // namespace kestrium::service

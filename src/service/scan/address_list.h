// SPDX-License-Identifier: Apache-2.0
// Address lists of a scan: a CIDR block or a range over the last two octets, as dotted texts in
// ascending order, no address twice; and the list of a refresh, as the client names it.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::service {

// The largest block a scan takes: a /16, the size of the largest two-octet range.
inline constexpr std::size_t kMaxScanAddresses = 65536;

// Every address of the block, network and broadcast addresses included. Errors: "invalid CIDR
// address: <input>" (kBadRequest), or a block larger than kMaxScanAddresses (kTooLarge).
common::Result<std::vector<std::string>> hosts(std::string_view cidr);

// ip1.ip2.t.f for (t, f) from (ip3, ip4) to (ip5, ip6), whichever end comes first; empty when a
// parameter is outside 0..255.
std::vector<std::string> ipGenerate(std::int64_t ip1, std::int64_t ip2, std::int64_t ip3, std::int64_t ip4,
                                    std::int64_t ip5, std::int64_t ip6);
// The line a range scan writes before its list: the parameters as ipGenerate orders them, each
// followed by a blank ("192 168 1 250 2 5 \n"); nothing when a parameter is outside 0..255.
std::optional<std::string> RangeLine(std::int64_t ip1, std::int64_t ip2, std::int64_t ip3, std::int64_t ip4,
                                     std::int64_t ip5, std::int64_t ip6);

// True for an IPv4 address in its one dotted form: four decimal parts 0..255, no leading zeros,
// nothing else. Such a text names its address exactly, so equal addresses are equal texts.
bool IsIPv4Text(std::string_view text);

// The address a text that IsIPv4Text accepts names, as a number (first octet highest); nothing
// for any other text. IPv4Text writes it back.
std::optional<std::uint32_t> IPv4Value(std::string_view text);
std::string IPv4Text(std::uint32_t value);

// The addresses of a refresh: 1 to kMaxScanAddresses texts, each IsIPv4Text, given back without
// repeats, each at its first place. The error names the count or the place of the first text
// that is not an address (never the text itself).
common::Result<std::vector<std::string>> RefreshList(std::vector<std::string> ips);

}  // namespace kestrium::service

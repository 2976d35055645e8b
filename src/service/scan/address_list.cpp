// SPDX-License-Identifier: Apache-2.0
#include "service/scan/address_list.h"

#include "platform/sockets.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace kestrium::service {
namespace {

// Turns a CIDR block, a two-octet range or a client's list into address texts, and converts
// between IPv4 texts and numbers. Blocks are handled as bytes, highest first, which addressText
// writes out for both address families. ipGenerate and RangeLine both go through orderedRange, so
// the line and the list agree on which end comes first. RefreshList finds repeats by plain string
// comparison, which works because IPv4Value accepts a single spelling of an address. Nothing here
// keeps state between calls.
common::Error invalidCidr(std::string_view cidr) {
  return common::MakeError(common::ErrorCode::kBadRequest, "invalid CIDR address: " + std::string(cidr));
}

std::string addressText(int family, const std::array<unsigned char, 16>& bytes) {
  // Sized for the longest IPv6 text, so IPv4 fits too; inet_ntop reads the first 4 or all 16 bytes
  // according to the family.
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes.data(), text, sizeof text);
  return text;
}

using Range = std::array<std::int64_t, 6>;

// The range's parameters with its lower end first; nothing when one is outside 0..255.
std::optional<Range> orderedRange(Range range) {
  for (const std::int64_t part : range) {
    if (part < 0 || part > 255) return std::nullopt;
  }
  // (third octet, fourth octet) of each end.
  if (range[2] > range[4] || (range[2] == range[4] && range[3] > range[5])) {
    // Both octets of an end move together: 2.5 to 1.250 becomes 1.250 to 2.5. Ordering the octets
    // separately would give 1.5 to 2.250, a different range.
    std::swap(range[2], range[4]);
    std::swap(range[3], range[5]);
  }
  return range;
}

}  // namespace

common::Result<std::vector<std::string>> hosts(std::string_view cidr) {
  const auto slash = cidr.find('/');
  if (slash == std::string_view::npos) return invalidCidr(cidr);
  const std::string address(cidr.substr(0, slash));
  const std::string_view prefixText = cidr.substr(slash + 1);

  std::array<unsigned char, 16> bytes{};
  int family = AF_INET;
  std::size_t length = 4;
  if (inet_pton(AF_INET, address.c_str(), bytes.data()) != 1) {
    family = AF_INET6;
    length = 16;
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return invalidCidr(cidr);
  }
  const std::size_t bits = length * 8;
  // Three digits at most keep stoul from throwing or overflowing, and the digit test refuses the
  // signs and blanks that stoul would accept.
  if (prefixText.empty() || prefixText.size() > 3 ||
      !std::all_of(prefixText.begin(), prefixText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return invalidCidr(cidr);
  }
  const std::size_t prefix = std::stoul(std::string(prefixText));
  if (prefix > bits) return invalidCidr(cidr);

  const std::size_t hostBits = bits - prefix;
  // Must come before the shift below, which would be undefined for the 128 host bits of an IPv6
  // /0. The bound holds for both families, so the shortest IPv6 prefix let through is /112.
  if (hostBits > 16) {
    return common::MakeError(common::ErrorCode::kTooLarge, "invalid CIDR address: " + std::string(cidr) +
                             " is too large to scan: a scan takes at most 65536 addresses (a /16 block)");
  }
  const std::size_t count = std::size_t{1} << hostBits;

  // The block's first address: the host bits cleared.
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t bitsBefore = i * 8;
    if (bitsBefore >= prefix) {
      bytes[i] = 0;
    } else if (prefix - bitsBefore < 8) {
      bytes[i] &= static_cast<unsigned char>(0xFF << (8 - (prefix - bitsBefore)));
    }
  }

  std::vector<std::string> list;
  list.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    list.push_back(addressText(family, bytes));
    // Add one, carrying into the byte before on every wrap from 255 to 0.
    for (std::size_t i = length; i-- > 0;) {
      if (++bytes[i] != 0) break;
    }
  }
  return list;
}

std::vector<std::string> ipGenerate(std::int64_t ip1, std::int64_t ip2, std::int64_t ip3, std::int64_t ip4,
                                    std::int64_t ip5, std::int64_t ip6) {
  const std::optional<Range> ordered = orderedRange({ip1, ip2, ip3, ip4, ip5, ip6});
  if (!ordered) return {};
  ip3 = (*ordered)[2];
  ip4 = (*ordered)[3];
  ip5 = (*ordered)[4];
  ip6 = (*ordered)[5];

  const std::string prefix = std::to_string(ip1) + "." + std::to_string(ip2) + ".";
  std::vector<std::string> list;
  for (std::int64_t third = ip3; third <= ip5; ++third) {
    // The fourth octet is bounded just at the two ends: 1.250 to 2.5 gives 250..255 under 1 and
    // 0..5 under 2, 12 addresses. With equal third octets both bounds apply to the single pass.
    const std::int64_t first = third == ip3 ? ip4 : 0;
    const std::int64_t last = third == ip5 ? ip6 : 255;
    for (std::int64_t fourth = first; fourth <= last; ++fourth) {
      list.push_back(prefix + std::to_string(third) + "." + std::to_string(fourth));
    }
  }
  return list;
}

std::optional<std::string> RangeLine(std::int64_t ip1, std::int64_t ip2, std::int64_t ip3, std::int64_t ip4,
                                     std::int64_t ip5, std::int64_t ip6) {
  const std::optional<Range> ordered = orderedRange({ip1, ip2, ip3, ip4, ip5, ip6});
  if (!ordered) return std::nullopt;
  std::string line;
  for (const std::int64_t part : *ordered) line += std::to_string(part) + " ";
  return line + "\n";
}

std::optional<std::uint32_t> IPv4Value(std::string_view text) {
  // Parsed and written again: inet_pton alone would stop at a NUL inside the text.
  if (text.size() >= INET_ADDRSTRLEN) return std::nullopt;
  const std::string copy(text);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  if (addressText(AF_INET, bytes) != text) return std::nullopt;
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

bool IsIPv4Text(std::string_view text) { return IPv4Value(text).has_value(); }

std::string IPv4Text(std::uint32_t value) {
  // The remaining 12 bytes are zero and are not read for AF_INET.
  const std::array<unsigned char, 16> bytes{static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return addressText(AF_INET, bytes);
}

common::Result<std::vector<std::string>> RefreshList(std::vector<std::string> ips) {
  if (ips.empty() || ips.size() > kMaxScanAddresses) {
    return common::MakeError(common::ErrorCode::kBadRequest, "ips: " + std::to_string(ips.size()) + " addresses; a refresh takes 1 to " +
                             std::to_string(kMaxScanAddresses));
  }
  std::unordered_set<std::string> seen;
  seen.reserve(ips.size());
  std::vector<std::string> list;
  list.reserve(ips.size());
  for (std::size_t i = 0; i < ips.size(); ++i) {
    if (!IsIPv4Text(ips[i])) return common::MakeError(common::ErrorCode::kBadRequest, "ips[" + std::to_string(i) + "] is not an IPv4 address");
    // insert copies the text into the set before the move empties it; moving first would break the
    // comparison. Repeats are dropped, yet i still counts them, so an error names the place in the
    // client's own list.
    if (seen.insert(ips[i]).second) list.push_back(std::move(ips[i]));
  }
  return list;
}

}  // namespace kestrium::service

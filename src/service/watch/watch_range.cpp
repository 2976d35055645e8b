// SPDX-License-Identifier: Apache-2.0
#include "service/watch/watch_range.h"

#include "service/scan/address_list.h"
#include "service/watch/limits.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace kestrium::service {
namespace {

using common::ErrorCode;
using common::MakeError;

common::Error badRange(std::string_view range) {
  return MakeError(ErrorCode::kBadRequest,
                   "invalid watch range \"" + std::string(range) + "\": want A.B.C.D/N or A.B.C.D-E.F.G.H");
}

common::Error tooMany() {
  return MakeError(ErrorCode::kTooLarge,
                   "the watch ranges hold more than " + std::to_string(kMaxWatchAddresses) + " addresses");
}

}  // namespace

common::Result<std::vector<std::string>> WatchRange(std::string_view range) {
  if (const std::size_t slash = range.find('/'); slash != std::string_view::npos) {
    // hosts() also takes IPv6 blocks; the watch reads IPv4 machines only.
    if (!IsIPv4Text(range.substr(0, slash))) return badRange(range);
    auto list = hosts(range);
    if (!list) return list.error().code == ErrorCode::kTooLarge ? tooMany() : badRange(range);
    return list;
  }
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return badRange(range);
  const std::string_view first = range.substr(0, dash);
  const std::string_view last = range.substr(dash + 1);
  const auto firstValue = IPv4Value(first);
  const auto lastValue = IPv4Value(last);
  if (!firstValue || !lastValue) return badRange(range);
  const auto [low, high] = std::minmax(*firstValue, *lastValue);
  if (std::uint64_t{high} - low + 1 > kMaxWatchAddresses) return tooMany();
  std::vector<std::string> list;
  list.reserve(high - low + 1);
  for (std::uint64_t value = low; value <= high; ++value) list.push_back(IPv4Text(static_cast<std::uint32_t>(value)));
  return list;
}

common::Result<std::vector<std::string>> WatchList(std::span<const std::string> ranges) {
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  for (const std::string& range : ranges) {
    auto addresses = WatchRange(range);
    if (!addresses) return addresses.error();
    for (std::string& address : *addresses) {
      if (!seen.insert(address).second) continue;
      if (list.size() == kMaxWatchAddresses) return tooMany();
      list.push_back(std::move(address));
    }
  }
  return list;
}

common::Result<std::chrono::seconds> WatchEvery(std::string_view text) {
  const common::Error bad = MakeError(
      ErrorCode::kBadRequest, "invalid interval \"" + std::string(text) + "\": want Ns, Nm or Nh, from 1m to 24h");
  if (text.size() < 2) return bad;
  const char unit = text.back();
  const std::string_view digits = text.substr(0, text.size() - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return bad;
  std::uint64_t count = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (failed != std::errc() || end != digits.data() + digits.size()) return bad;
  std::uint64_t perUnit = 0;
  switch (unit) {
    case 's': perUnit = 1; break;
    case 'm': perUnit = 60; break;
    case 'h': perUnit = 3600; break;
    default: return bad;
  }
  const std::uint64_t maxSeconds = static_cast<std::uint64_t>(kMaxWatchEvery.count());
  if (count > maxSeconds / perUnit) return bad;
  const std::chrono::seconds every(static_cast<std::int64_t>(count * perUnit));
  if (every < kMinWatchEvery || every > kMaxWatchEvery) return bad;
  return every;
}

}  // namespace kestrium::service

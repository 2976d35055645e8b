// SPDX-License-Identifier: Apache-2.0
#include "service/reading/hash_rate.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace kestrium::service {
namespace {

using nlohmann::json;

// Finds a machine's hash rate in its cgminer record and scales it to hashes per second, noting
// where it came from. rateOf walks the places a rate may stand, SUMMARY before STATS, and asks
// realtimeIn or averageIn about one element at a time; both build on kUnits, whose order decides
// between units, and on FigureValue, which decides whether a member counts. The member names they
// return are views into the record's keys, copied by sourceName before rateOf returns.
struct Unit {
  std::string_view prefix;  // the unit and the blank after it
  double toHashes;
};

// In the order a unit is preferred when two give the same window.
constexpr std::array kUnits{Unit{"MHS ", 1e6}, Unit{"GHS ", 1e9}, Unit{"THS ", 1e12}, Unit{"KHS ", 1e3}};
constexpr std::array<std::string_view, 3> kAverageWindows{"5m", "av", "30m"};
// More digits than any log interval has; keeps the window's number within its type.
constexpr std::size_t kMaxWindowDigits = 9;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [. digits], at least one digit.
bool isDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool digits = false;
  bool point = false;
  for (const char c : text) {
    if (isDigit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A sign or a point alone is no number, while "5." and ".5" are.
  return digits;
}

std::optional<double> decimalText(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  // Checked before from_chars, which would also take "1e3", "inf" and "nan".
  if (!isDecimal(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number out of range gives an error, and the end check makes sure the whole text was read.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The seconds of a window named "<digits>s", if `window` is one.
std::optional<unsigned long> seconds(std::string_view window) {
  // At least one digit and the "s", at most nine digits and the "s": 999999999 fits even a 32-bit
  // unsigned long.
  if (window.size() < 2 || window.size() > kMaxWindowDigits + 1 || window.back() != 's') return std::nullopt;
  window.remove_suffix(1);
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(window.data(), window.data() + window.size(), value);
  // "5ms" stops at the "m" and "-5s" at its sign, so neither is a window in seconds.
  if (error != std::errc() || end != window.data() + window.size()) return std::nullopt;
  return value;
}

std::string sourceName(std::string_view reply, std::size_t index, std::string_view member) {
  return std::string(reply) + "[" + std::to_string(index) + "]." + std::string(member);
}

// The real-time rate of one element, and its member's name.
std::optional<std::pair<double, std::string_view>> realtimeIn(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const json::object_t& members = element.get_ref<const json::object_t&>();
  std::optional<std::pair<double, std::string_view>> best;
  unsigned long bestWindow = 0;
  for (const Unit& unit : kUnits) {
    // Members are sorted by name: those of one unit lie together.
    for (auto it = members.lower_bound(std::string(unit.prefix)); it != members.end() && it->first.starts_with(unit.prefix); ++it) {
      const auto window = seconds(std::string_view(it->first).substr(unit.prefix.size()));
      // An equal window does not replace the one found, so the earlier unit in kUnits wins a tie:
      // "GHS 5s" displaces "MHS 20s" but not "MHS 5s".
      if (!window || (best && *window >= bestWindow)) continue;
      // A member without a value leaves best alone, so a longer window that has one can still be
      // taken.
      if (const auto value = FigureValue(it->second)) {
        // A "GHS 5s" of "504.56" becomes 504.56 * 1e9 = 5.0456e11.
        best.emplace(*value * unit.toHashes, it->first);
        bestWindow = *window;
      }
    }
  }
  return best;
}

std::optional<std::pair<double, std::string_view>> averageIn(const json& element) {
  if (!element.is_object()) return std::nullopt;
  // The unit is the outer loop, so "MHS 30m" comes before "GHS 5m".
  for (const Unit& unit : kUnits) {
    for (const std::string_view window : kAverageWindows) {
      std::string name(unit.prefix);
      name += window;
      const auto member = element.find(name);
      if (member == element.end()) continue;
      // The view is of the key in the record, not of the local `name`, which ends with this pass.
      if (const auto value = FigureValue(*member)) return std::pair(*value * unit.toHashes, std::string_view(member.key()));
    }
  }
  return std::nullopt;
}

const json& reply(const json& record, std::string_view command, std::string_view list) {
  // Static, so that the reference returned for a missing list stays valid after the call.
  static const json kNull;
  const auto object = record.find(command);
  if (object == record.end() || !object->is_object()) return kNull;
  const auto member = object->find(list);
  return member == object->end() ? kNull : *member;
}

template <typename RateIn>
Sourced rateOf(const json& record, RateIn rateIn) {
  if (!record.is_object()) return {};
  const json& summary = reply(record, "summary", "SUMMARY");
  if (summary.is_array() && !summary.empty()) {
    // A SUMMARY whose first element has no rate is not the end: STATS is tried next.
    if (const auto rate = rateIn(summary.front())) return {rate->first, sourceName("SUMMARY", 0, rate->second)};
  }
  const json& stats = reply(record, "stats", "STATS");
  if (!stats.is_array()) return {};
  for (std::size_t i = 0; i < stats.size(); ++i) {
    if (const auto rate = rateIn(stats[i])) return {rate->first, sourceName("STATS", i, rate->second)};
  }
  return {};
}

}  // namespace

std::optional<double> FigureValue(const json& value) {
  if (value.is_number()) {
    const double number = value.get<double>();
    // JSON text has no infinity or NaN, but a json built in memory can hold one.
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
  }
  if (value.is_string()) return decimalText(value.get_ref<const std::string&>());
  return std::nullopt;
}

Sourced RealtimeHashRate(const json& record) { return rateOf(record, realtimeIn); }
Sourced AverageHashRate(const json& record) { return rateOf(record, averageIn); }

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "service/watch/machine_reading.h"

#include "service/watch/limits.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace kestrium::service {
namespace {

using nlohmann::json;

struct RateName {
  std::string_view name;
  double toHashes;
};

constexpr double kMega = 1e6;
constexpr double kGiga = 1e9;
constexpr std::array kRealtimeNames{RateName{"MHS 5s", kMega}, RateName{"GHS 5s", kGiga}};
constexpr std::array kAverageNames{RateName{"MHS 5m", kMega}, RateName{"MHS av", kMega},
                                   RateName{"GHS av", kGiga}, RateName{"GHS 30m", kGiga}};

// The member `name` of an object, or null.
const json& at(const json& value, std::string_view name) {
  static const json kNull;
  if (!value.is_object()) return kNull;
  const auto member = value.find(name);
  return member == value.end() ? kNull : *member;
}

const json& first(const json& value) {
  static const json kNull;
  return value.is_array() && !value.empty() ? value.front() : kNull;
}

std::optional<double> number(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double n = value.get<double>();
  return std::isfinite(n) ? std::optional(n) : std::nullopt;
}

std::string text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

template <std::size_t N>
std::optional<double> rateIn(const json& element, const std::array<RateName, N>& names) {
  for (const RateName& rate : names) {
    if (auto value = number(at(element, rate.name))) return *value * rate.toHashes;
  }
  return std::nullopt;
}

template <std::size_t N>
std::optional<double> rateOf(const json& record, const std::array<RateName, N>& names) {
  if (auto fromSummary = rateIn(first(at(at(record, "summary"), "SUMMARY")), names)) return fromSummary;
  const json& stats = at(at(record, "stats"), "STATS");
  if (!stats.is_array()) return std::nullopt;
  for (const json& element : stats) {
    if (auto rate = rateIn(element, names)) return rate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> HashRate(const json& record, RateKind kind) {
  return kind == RateKind::kRealtime ? rateOf(record, kRealtimeNames) : rateOf(record, kAverageNames);
}

MachineReading ReadMachine(const json& record) {
  MachineReading reading;
  reading.ip = text(at(record, "ip"));
  reading.type = text(at(record, "type"));
  reading.model = text(at(first(at(at(record, "devdetails"), "DEVDETAILS")), "Model"));
  if (reading.model.empty()) reading.model = text(at(first(at(at(record, "stats"), "STATS")), "Type"));
  reading.hashRate5s = HashRate(record, RateKind::kRealtime);
  reading.hashRateAverage = HashRate(record, RateKind::kAverage);
  reading.temperature = number(at(record, "temperature"));
  reading.uptime = number(at(record, "uptime"));
  if (!reading.uptime) reading.uptime = number(at(first(at(at(record, "summary"), "SUMMARY")), "Elapsed"));
  const json& pools = at(at(record, "pools"), "POOLS");
  if (pools.is_array()) {
    for (std::size_t i = 0; i < pools.size() && i < kWatchedPools; ++i) {
      reading.pools.push_back(PoolReading{.url = text(at(pools[i], "URL")), .up = at(pools[i], "Status") == "Alive"});
    }
  }
  if (reading.type == "kr5") reading.defaultPassword = at(record, "defaultPassword") == true;
  return reading;
}

}  // namespace kestrium::service

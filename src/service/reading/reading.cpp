// SPDX-License-Identifier: Apache-2.0
#include "service/reading/reading.h"

#include "common/text_cut.h"
#include "service/reading/hash_rate.h"
#include "service/reading/limits.h"

#include <string_view>
#include <utility>

namespace kestrium::service {
namespace {

using nlohmann::json;

// The member `name` of an object, or null.
const json& at(const json& value, std::string_view name) {
  // Static, so the returned reference outlives the call. Null has no members either, so lookups
  // can be nested and a gap at any level comes out as null.
  static const json kNull;
  if (!value.is_object()) return kNull;
  const auto member = value.find(name);
  return member == value.end() ? kNull : *member;
}

const json& first(const json& value) {
  static const json kNull;
  // An empty array gives null too, as front() may not be called on it.
  return value.is_array() && !value.empty() ? value.front() : kNull;
}

// A member's text, cut: a text as it is, null as "", anything else written as JSON.
std::string text(const json& value, std::size_t maxChars) {
  if (value.is_string()) return common::CutText(value.get_ref<const std::string&>(), maxChars);
  if (value.is_null()) return "";
  // Compact JSON, so the number 7 becomes "7" and true becomes "true". Bytes that are not valid
  // UTF-8 are replaced, where dump would otherwise throw.
  return common::CutText(value.dump(-1, ' ', false, json::error_handler_t::replace), maxChars);
}

Sourced sourced(const json& value, std::string_view from) {
  const auto number = FigureValue(value);
  // The source is named only along with a value, so a figure that is missing has an empty source.
  return number ? Sourced{number, std::string(from)} : Sourced{};
}

json optionalJson(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

// Takes JSON numbers only, unlike sourced, since ReadingJson writes each figure as a number or
// null.
std::optional<double> optionalNumber(const json& value) {
  return value.is_number() ? std::optional(value.get<double>()) : std::nullopt;
}

std::string carriedText(const json& value) { return value.is_string() ? value.get<std::string>() : ""; }

}  // namespace

// Builds the reading from a machine's raw replies. Each figure is taken from its preferred place,
// else from a second one, and the place used is kept in `from`. Missing or oddly shaped parts do
// not fail: they leave a figure without a value or a text empty.
Reading ReadingOf(const json& record) {
  Reading reading;
  Sourced realtime = RealtimeHashRate(record);
  reading.hashRate5s = realtime.value;
  reading.from.hashRate5s = std::move(realtime.from);
  Sourced average = AverageHashRate(record);
  reading.hashRateAverage = average.value;
  reading.from.hashRateAverage = std::move(average.from);
  Sourced temperature = sourced(at(record, "temperature"), "temperature");
  // Also reached when the top-level member is there but holds no number, such as "n/a".
  if (!temperature.value) temperature = sourced(at(at(record, "tempAndSpeed"), "temperature"), "tempAndSpeed.temperature");
  reading.temperature = temperature.value;
  reading.from.temperature = std::move(temperature.from);
  Sourced uptime = sourced(at(record, "uptime"), "uptime");
  // The summary's Elapsed stands in when the record has no usable uptime of its own.
  if (!uptime.value) uptime = sourced(at(first(at(at(record, "summary"), "SUMMARY")), "Elapsed"), "SUMMARY[0].Elapsed");
  reading.uptime = uptime.value;
  reading.from.uptime = std::move(uptime.from);

  const std::string type = text(at(first(at(at(record, "stats"), "STATS")), "Type"), kMaxNameChars);
  const json& devdetails = at(record, "devdetails");
  // DEVS is used only when DEVDETAILS is absent altogether; an empty DEVDETAILS list is still the
  // one read, and gives no model.
  const bool devs = devdetails.is_object() && !devdetails.contains("DEVDETAILS") && devdetails.contains("DEVS");
  const std::string_view devices = devs ? "DEVS" : "DEVDETAILS";
  std::string model = text(at(first(at(devdetails, devices)), "Model"), kMaxNameChars);
  // Joined before the model falls back to the type, so a type "T" without a model gives the name
  // "T " and not "T T". The blank stays even when both are empty.
  reading.name = type + " " + model;
  if (!model.empty()) {
    reading.from.model = std::string(devices) + "[0].Model";
  } else if (!type.empty()) {
    model = type;
    reading.from.model = "STATS[0].Type";
  }
  reading.model = std::move(model);

  const json& pools = at(at(record, "pools"), "POOLS");
  if (pools.is_array()) {
    // An entry that is not an object still takes its place in the list, with empty texts.
    for (std::size_t i = 0; i < pools.size() && i < kReadPools; ++i) {
      reading.pools.push_back(PoolReading{.url = text(at(pools[i], "URL"), kMaxPoolUrlChars),
                                          .status = text(at(pools[i], "Status"), kMaxNameChars)});
    }
  }
  return reading;
}

json ReadingJson(const Reading& reading) {
  json pools = json::array();
  for (const PoolReading& pool : reading.pools) pools.push_back({{"status", pool.status}, {"url", pool.url}});
  json from = json::object();
  const auto source = [&from](const char* member, const std::string& where) {
    // A figure without a source gets no member here, rather than an empty text.
    if (!where.empty()) from[member] = where;
  };
  source("hashRate5s", reading.from.hashRate5s);
  source("hashRateAverage", reading.from.hashRateAverage);
  source("temperature", reading.from.temperature);
  source("uptime", reading.from.uptime);
  source("model", reading.from.model);
  return {{"hashRate5s", optionalJson(reading.hashRate5s)},
          {"hashRateAverage", optionalJson(reading.hashRateAverage)},
          {"temperature", optionalJson(reading.temperature)},
          {"uptime", optionalJson(reading.uptime)},
          {"name", reading.name},
          {"model", reading.model},
          {"pools", std::move(pools)},
          {"from", std::move(from)}};
}

// Reads back what ReadingJson wrote under "reading", without working anything out from the raw
// replies again. A record without that member gives a reading with no figures and empty texts.
Reading CarriedReading(const json& record) {
  const json& carried = at(record, "reading");
  Reading reading;
  reading.hashRate5s = optionalNumber(at(carried, "hashRate5s"));
  reading.hashRateAverage = optionalNumber(at(carried, "hashRateAverage"));
  reading.temperature = optionalNumber(at(carried, "temperature"));
  reading.uptime = optionalNumber(at(carried, "uptime"));
  reading.name = carriedText(at(carried, "name"));
  reading.model = carriedText(at(carried, "model"));
  const json& pools = at(carried, "pools");
  if (pools.is_array()) {
    for (const json& pool : pools) {
      reading.pools.push_back(PoolReading{.url = carriedText(at(pool, "url")), .status = carriedText(at(pool, "status"))});
    }
  }
  const json& from = at(carried, "from");
  // Sources left out by ReadingJson come back as empty texts, so both directions agree.
  reading.from = ReadingSources{.hashRate5s = carriedText(at(from, "hashRate5s")),
                                .hashRateAverage = carriedText(at(from, "hashRateAverage")),
                                .temperature = carriedText(at(from, "temperature")),
                                .uptime = carriedText(at(from, "uptime")),
                                .model = carriedText(at(from, "model"))};
  return reading;
}

// The right side is worked out before the member is added or replaced, so ReadingOf sees the
// record as it was. The record must be an object or null, or operator[] throws.
void AddReading(json& record) { record["reading"] = ReadingJson(ReadingOf(record)); }

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// The hash-rate rule: how machines write their rates in the cgminer replies, read into hashes per
// second.
//
// A rate is a member named "<unit> <window>", the unit KHS, MHS, GHS or THS (kilo- to terahashes
// per second):
//   - real time: the member of the shortest window in whole seconds ("MHS 5s", "GHS 20s" ...);
//     between units of the same window, MHS, then GHS, THS, KHS;
//   - average: per unit in the order MHS, GHS, THS, KHS, the window "5m", then "av", then "30m".
// Each is read from the first element of "SUMMARY" in "summary", else from the first element of
// "STATS" in "stats" that holds one. A member counts only with a value (FigureValue).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kestrium::service {

// A value and the member of the record it came from ("SUMMARY[0].GHS 5s", "STATS[1].GHS av").
struct Sourced {
  std::optional<double> value{};
  std::string from{};  // empty when there is no value
};

// A machine's number: a JSON number, or a text holding a finite decimal number ("504.56",
// " 0.00 ", "-1") once blanks around it are trimmed. Anything else (null, "", "n/a", "1e3", a
// number too large for a double) is no value.
std::optional<double> FigureValue(const nlohmann::json& value);

Sourced RealtimeHashRate(const nlohmann::json& record);
Sourced AverageHashRate(const nlohmann::json& record);

}  // namespace kestrium::service

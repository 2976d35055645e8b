// SPDX-License-Identifier: Apache-2.0
// One machine's reading: what the page's table, its totals and its CSV, and the metrics show of a
// device record, made once where the record is completed (service/scan/collect.h) and carried in
// it as "reading":
//
//   "hashRate5s", "hashRateAverage"  hashes per second (service/reading/hash_rate.h); null when
//                                    the machine gives none
//   "temperature"                    degrees Celsius: the record's "temperature", else the
//                                    "temperature" of its "tempAndSpeed"; null when none is a
//                                    value (FigureValue)
//   "uptime"                         seconds: the record's "uptime", else SUMMARY[0] "Elapsed"
//   "name"                           STATS[0] "Type", a blank, DEVDETAILS[0] "Model" (DEVS[0]
//                                    "Model" where the devdetails reply has "DEVS" and no
//                                    "DEVDETAILS"); a missing part is empty
//   "model"                          that "Model", else that "Type"; "" when there is neither
//   "pools"                          [{"url", "status"}] of POOLS[0..2], those the machine lists
//   "from"                           {member of the reading: where in the record it came from},
//                                    for the values found ("SUMMARY[0].GHS 5s", "uptime" ...)
//
// Texts are cut (service/reading/limits.h) and values that are not texts are written as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrium::service {

struct PoolReading {
  std::string url;
  std::string status;  // "" when the pool gives none

  bool Alive() const { return status == "Alive"; }
};

struct ReadingSources {
  std::string hashRate5s{};
  std::string hashRateAverage{};
  std::string temperature{};
  std::string uptime{};
  std::string model{};
};

struct Reading {
  std::optional<double> hashRate5s{};
  std::optional<double> hashRateAverage{};
  std::optional<double> temperature{};
  std::optional<double> uptime{};
  std::string name{};
  std::string model{};
  std::vector<PoolReading> pools{};
  ReadingSources from{};
};

Reading ReadingOf(const nlohmann::json& record);

nlohmann::json ReadingJson(const Reading& reading);
// The reading a record carries; an empty reading when it carries none.
Reading CarriedReading(const nlohmann::json& record);

// Sets the record's "reading" from the rest of it.
void AddReading(nlohmann::json& record);

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// What the watch keeps of one device record (see service/scan/status.h): the figures the metrics
// show, not the cgminer replies themselves, so thousands of machines stay small.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrium::service {

struct PoolReading {
  std::string url;
  bool up = false;  // its "Status" is "Alive"
};

struct MachineReading {
  std::string ip;
  std::string type;   // "kr5" or "krx"
  std::string model;  // DEVDETAILS[0].Model, else STATS[0].Type; "" when the machine names neither
  // Hashes per second (see HashRate); nothing when the record holds no rate.
  std::optional<double> hashRate5s{};
  std::optional<double> hashRateAverage{};
  std::optional<double> temperature{};  // degrees Celsius, when the record's value is a number
  std::optional<double> uptime{};       // seconds: the record's "uptime", else SUMMARY[0].Elapsed
  std::vector<PoolReading> pools{};     // POOLS[0..2], those the machine lists
  // kr5: whether the machine took the factory login pair; nothing for krx machines, whose
  // statistics page is read without a login.
  std::optional<bool> defaultPassword{};
};

enum class RateKind { kRealtime, kAverage };

// The hash-rate rule: machines name their rates in MH/s or GH/s, and some only in the stats
// reply. The rate is the first of its names that the summary's first element holds as a number,
// else the first element of "STATS" that holds one; realtime: "MHS 5s", "GHS 5s"; average:
// "MHS 5m", "MHS av", "GHS av", "GHS 30m". In hashes per second.
std::optional<double> HashRate(const nlohmann::json& record, RateKind kind);

MachineReading ReadMachine(const nlohmann::json& record);

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// One simulated machine: what it reports, what it was sent, and the faults switched on for it.
// Plain data; the farm guards it with its lock. The JSON forms are those of the control API.
#pragma once

#include "common/result.h"
#include "dialect.h"

#include <boost/asio/ip/address_v4.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace kestrium::farmsim {

using common::Result;

enum class Family { kr5, krx };

std::string_view FamilyName(Family family);

// Pool states a cgminer pools reply can show.
inline constexpr std::string_view kPoolAlive = "Alive";
inline constexpr std::string_view kPoolStatuses[] = {kPoolAlive, "Dead", "Sick", "Disabled", "Rejecting", "Unknown"};

struct Pool {
  std::string url;
  std::string user;
  std::string pwd;
};

// Faults of one machine; all off by default. See README.md for what each one does.
// How a machine takes a firmware upgrade: "ok" reboots and comes back on the image's firmware;
// "brick" never comes back; "noop" comes back on its old firmware; "slowboot" takes
// kSlowbootFactor times the reboot time; "refuse" rejects the image; "nohash" comes back on the
// new firmware without hashing.
enum class UpgradeFault { kOk, kBrick, kNoop, kSlowboot, kRefuse, kNohash };

struct Faults {
  bool silent = false;
  bool offline = false;
  std::uint32_t slowMs = 0;
  bool html = false;
  unsigned httpStatus = 200;
  bool cgminerDown = false;
  bool cgminerNoNul = false;
  bool hugeHttp = false;
  bool hugeCgminer = false;
  bool commandFails = false;
  bool poolChangeIgnored = false;
  std::uint32_t poolChangeDelayMs = 0;
  bool ignoreSleep = false;               // a sleep is answered and the machine keeps hashing
  std::uint32_t selfWakeSeconds = 0;      // 0: off; else it wakes by itself this long after a sleep
  bool loginNoToken = false;
  bool loginDataText = false;
  bool tempNotObject = false;
  bool cpuMemFails = false;
  bool summaryFails = false;
  bool cgminerArray = false;
  Dialect dialect = Dialect::kClean;
  // Hostile machines.
  bool deepJson = false;
  bool invalidUtf8 = false;
  bool hugeNumbers = false;
  std::uint64_t bigReply = 0;  // bytes; 0: off
  std::uint64_t bigText = 0;   // bytes; 0: off
  std::uint32_t dripMs = 0;
  std::string redirectTo;  // "": off
  UpgradeFault upgrade = UpgradeFault::kOk;
};

// The firmware a machine runs, as its cgminer "version" and "stats" replies show it.
struct FirmwareIdentity {
  std::string miner = "1.0.3";
  std::string compileTime = "Tue Mar 15 10:21:07 CST 2022";
};

// A pool change the machine accepted and applies later.
struct PendingPools {
  std::array<Pool, 3> pools;
  std::chrono::steady_clock::time_point due;
};

// The last firmware image a kr5 machine received, summarised while it streamed in.
struct Firmware {
  std::uint64_t size = 0;
  std::string sha256;
  std::string fileName;
  std::optional<std::string> keepSettings;  // absent from the query: none
  bool accepted = false;
  std::uint64_t count = 0;
};

// The last request seen on one path (or SSH command, or cgminer command), byte for byte.
struct LastRequest {
  std::string method;
  std::string target;
  std::string contentType;
  std::string cookie;
  std::string authorization;
  std::string body;

  // A request that is nothing but its bytes (a cgminer command, an SSH command line).
  static LastRequest Bytes(std::string body) {
    LastRequest r;
    r.body = std::move(body);
    return r;
  }
};

struct Machine {
  boost::asio::ip::address_v4 address;
  Family family = Family::kr5;

  // What the machine reports; settable through the control API.
  std::string minerType;
  std::string model;
  double mhs5s = 0;
  double mhs5m = 0;
  std::optional<double> temperature;
  std::optional<std::int64_t> uptime;
  std::array<Pool, 3> pools;
  // Each pool's "Status" in the cgminer pools reply; the first "Alive" pool is the active one.
  std::array<std::string, 3> poolStatus = {std::string(kPoolAlive), std::string(kPoolAlive),
                                           std::string(kPoolAlive)};
  std::string workMode = "0";
  std::string workMask = "0xf";
  bool led = false;
  std::string webUser;
  std::string webPassword;
  std::string sshPassword;
  Faults faults;

  // What the machine went through; read-only for the control API.
  std::uint64_t rebootCount = 0;
  FirmwareIdentity identity;
  // Rebooting after an upgrade: every port closed. The number tells one reboot from the next.
  bool rebooting = false;
  std::uint64_t rebootNumber = 0;
  std::optional<Firmware> firmware;
  std::optional<PendingPools> pendingPools;
  // When a sleeping machine with `selfWakeSeconds` wakes by itself.
  std::optional<std::chrono::steady_clock::time_point> wakeAt;
  std::map<std::string, std::uint64_t> requests;
  std::map<std::string, LastRequest> lastRequests;
  std::uint64_t tlsAccepted = 0;

  // Valid access tokens (kr5) or session cookies (krx), oldest first.
  std::deque<std::string> sessions;
};

// A sleeping machine (work mask 0x0) hashes nothing.
bool Sleeping(const Machine& machine);
// A rate of the machine as it hashes now: `mhs`, or 0 while it sleeps.
double HashRateNow(const Machine& machine, double mhs);

// Issues a fresh token or session cookie and remembers it.
std::string IssueSession(Machine& machine);
bool ValidSession(const Machine& machine, std::string_view session);

// Counts one request under `key` and keeps it as the last one of that key.
void Record(Machine& machine, const std::string& key, LastRequest request);
void Count(Machine& machine, const std::string& key);

nlohmann::json ToJson(const Machine& machine);
nlohmann::json ToJson(const Faults& faults);

// Merge a control API patch; unknown members and wrong types are errors, and nothing is changed
// then.
Result<void> ApplyStatePatch(Machine& machine, const nlohmann::json& patch);
Result<void> ApplyFaultsPatch(Faults& faults, const nlohmann::json& patch);

}  // namespace kestrium::farmsim

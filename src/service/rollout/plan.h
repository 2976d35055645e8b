// SPDX-License-Identifier: Apache-2.0
// What a staged firmware rollout is asked to do, and the pure rules it follows: how the machines
// are cut into the pilot and the batches, when failures stop it, and when a machine that came
// back counts as updated.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrium::service {

struct RolloutPlan {
  std::size_t pilot = 5;
  std::size_t batch = 25;
  std::size_t maxOffline = 25;
  std::chrono::seconds pauseSeconds{0};
  std::chrono::seconds comeBackSeconds{20 * 60};
  // Stop once this many machines failed in all (0: never for that reason).
  std::size_t stopAfterFailures = 3;
  // Stop once this share of one batch (or of the pilot) failed, in percent (0: never).
  unsigned stopPercent = 0;
  // Go on after the pilot without waiting for "continue" when every pilot machine verified.
  bool autoContinue = false;
};

struct RolloutRequest {
  std::string firmware;
  std::vector<std::string> ips;  // no address twice, in the order given
  std::string keepSettings = "true";
  RolloutPlan plan;
  std::optional<std::string> expectIdentity;
  // The machines' web login, tried before the credential sets.
  std::string username;
  std::string password;
};

// {"firmware": ID, "ips": [...], "keepSettings": bool, "plan": {...}, "expectIdentity": TEXT|null,
//  "username", "password"}; plan members absent keep their defaults. An address named twice is
// taken once. Sizes must be at least 1 ("pilot" may be 0); "comeBackSeconds" at least 1.
common::Result<RolloutRequest> ParseRolloutRequest(const nlohmann::json& request);

// The pilot (the first `pilot` addresses) and then batches of `batch`, in request order.
std::vector<std::vector<std::string>> CutIntoWaves(const std::vector<std::string>& ips, const RolloutPlan& plan);

// Whether the rollout stops, given the failures in all and in the wave under way.
bool FailuresStop(const RolloutPlan& plan, std::size_t failedInAll, std::size_t failedInWave, std::size_t waveSize);

// A machine's firmware as it shows it: the cgminer "version" reply's VERSION[0] and the "stats"
// reply's STATS[0] build members ("Miner", "CompileTime"), the version reply first.
struct FirmwareIdentity {
  std::string miner;
  std::string compileTime;
  bool operator==(const FirmwareIdentity&) const = default;
  // "<miner> <compileTime>", what an expected identity is compared with.
  std::string Text() const;
};

// Reads the identity from a machine's "version" and "stats" replies (either may be null).
FirmwareIdentity IdentityOf(const nlohmann::json& version, const nlohmann::json& stats);

// The reason a machine that answered again after the transfer did not update, or nothing when it
// did: with an expected identity it must show that one (its whole text, or its miner version
// alone); without, one other than before.
std::optional<std::string> IdentityFailure(const FirmwareIdentity& before, const FirmwareIdentity& after,
                                           const std::optional<std::string>& expected);

}  // namespace kestrium::service

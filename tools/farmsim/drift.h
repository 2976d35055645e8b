// SPDX-License-Identifier: Apache-2.0
// Values that move over time: each step sets every machine's hash rates and temperature to its
// factory values moved by a wave, the same on every run. Steps come from the control API, one at a
// time, or from a clock every `everyMs`. A machine's values differ from one step to the next, so a
// client that reads after each step always sees them change.
#pragma once

#include "common/result.h"
#include "farm.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>

namespace kestrium::farmsim {

struct DriftSettings {
  std::uint32_t everyMs = 0;  // 0: the clock is off, only explicit steps move values
  double mhsPercent = 5;       // largest move of the hash rates, in percent of the factory value
  double temperature = 3;      // largest move of the temperature, in degrees
};

// Used on the network thread only.
class Drift {
 public:
  Drift(Farm& farm, DriftSettings settings);

  // {"step","everyMs","mhsPercent","temperature"}
  nlohmann::json State() const;
  // Merges a control API patch; a change of "everyMs" restarts the clock from now.
  Result<void> Apply(const nlohmann::json& patch);
  // Moves every machine one step now.
  void Step();
  // Back to the settings the farm started with, step 0 (the machines are reset by the farm).
  void Reset();

  // The clock: steps every `everyMs` while it is set; runs until the io context stops.
  boost::asio::awaitable<void> Run();

 private:
  using Clock = std::chrono::steady_clock;

  Farm& farm_;
  const DriftSettings initial_;
  DriftSettings settings_;
  std::uint64_t step_ = 0;
  // The clock's start and the steps it has taken since.
  Clock::time_point since_;
  std::uint64_t clockSteps_ = 0;
};

}  // namespace kestrium::farmsim

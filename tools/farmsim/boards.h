// SPDX-License-Identifier: Apache-2.0
// The hash boards and fans of a machine, derived from its state the same way on every read: the
// hash rate split over three chains, each chain's temperatures, chips and hardware errors, and
// fans that spin faster as the machine runs hotter. The cgminer "stats" reply and the kr5
// fan reading both show them, so moving a machine's temperature moves its fans everywhere.
#pragma once

#include "machine.h"

#include <array>
#include <cstdint>

namespace kestrium::farmsim {

inline constexpr std::size_t kChains = 3;
inline constexpr std::size_t kFans = 4;

struct Board {
  double ghs5s = 0;  // this chain's share of the machine's hash rate, GH/s
  double temperature = 0;  // board sensor
  double chipTemperature = 0;
  int chips = 0;
  std::int64_t hardwareErrors = 0;
};

// `hardwareErrors` is the machine's total, shared out over the chains.
std::array<Board, kChains> Boards(const Machine& machine, std::int64_t hardwareErrors);

// Revolutions per minute of each fan.
std::array<int, kFans> FanSpeeds(const Machine& machine);

}  // namespace kestrium::farmsim

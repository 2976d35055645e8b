// SPDX-License-Identifier: Apache-2.0
// A pool change as a machine takes it, whatever way it came (the kr5 API or the krx settings
// form): at once, after the delay its faults set, or never (accepted, and the old pools kept).
// Pools that land are all alive: the machine connects to them afresh.
#pragma once

#include "machine.h"

#include <array>
#include <chrono>

namespace kestrium::farmsim {

void ReceivePools(Machine& machine, const std::array<Pool, 3>& pools, std::chrono::steady_clock::time_point now);

// Lands a delayed change whose time has come; the farm calls it before anyone looks at a machine.
void SettlePools(Machine& machine, std::chrono::steady_clock::time_point now);

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// A work mode as a kr5 machine takes it from its API: at once, never (the `ignoreSleep` fault
// answers a sleep and keeps hashing), or for a while (the `selfWakeSeconds` fault wakes the
// machine by itself that long after a sleep, as a machine that reboots or is woken by hand would).
#pragma once

#include "machine.h"

#include <chrono>
#include <string>

namespace kestrium::farmsim {

void ReceiveWorkMode(Machine& machine, std::string mode, std::string mask,
                     std::chrono::steady_clock::time_point now);

// Wakes a machine whose time asleep is up; the farm calls it before anyone looks at a machine.
void SettleWake(Machine& machine, std::chrono::steady_clock::time_point now);

}  // namespace kestrium::farmsim

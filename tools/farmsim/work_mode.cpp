// SPDX-License-Identifier: Apache-2.0
#include "work_mode.h"

namespace kestrium::farmsim {

namespace {

// Applies a received work mode to a machine and ends a timed sleep once its time is up.
// ReceiveWorkMode sets wakeAt, and SettleWake compares it with the time passed in, so no timer
// runs.
constexpr std::string_view kSleepMask = "0x0";
constexpr std::string_view kAwakeMask = "0xf";

}  // namespace

void ReceiveWorkMode(Machine& m, std::string mode, std::string mask, std::chrono::steady_clock::time_point now) {
  const bool sleep = mask == kSleepMask;
  if (sleep && m.faults.ignoreSleep) return;
  m.workMode = std::move(mode);
  m.workMask = std::move(mask);
  // Any accepted mode drops an earlier wake time.
  m.wakeAt.reset();
  if (sleep && m.faults.selfWakeSeconds > 0) m.wakeAt = now + std::chrono::seconds(m.faults.selfWakeSeconds);
}

void SettleWake(Machine& m, std::chrono::steady_clock::time_point now) {
  if (!m.wakeAt || *m.wakeAt > now) return;
  m.wakeAt.reset();
  if (Sleeping(m)) m.workMask = std::string(kAwakeMask);
}

}  // namespace kestrium::farmsim

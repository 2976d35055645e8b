// SPDX-License-Identifier: Apache-2.0
#include "pool_change.h"

namespace kestrium::farmsim {

namespace {

void land(Machine& m, const std::array<Pool, 3>& pools) {
  m.pools = pools;
  m.poolStatus.fill(std::string(kPoolAlive));
}

}  // namespace

void ReceivePools(Machine& m, const std::array<Pool, 3>& pools, std::chrono::steady_clock::time_point now) {
  if (m.faults.poolChangeIgnored) return;
  if (m.faults.poolChangeDelayMs == 0) {
    m.pendingPools.reset();
    land(m, pools);
    return;
  }
  // A later change replaces one still waiting, as a machine that restarts its miner again would.
  m.pendingPools = PendingPools{pools, now + std::chrono::milliseconds(m.faults.poolChangeDelayMs)};
}

void SettlePools(Machine& m, std::chrono::steady_clock::time_point now) {
  if (!m.pendingPools || m.pendingPools->due > now) return;
  land(m, m.pendingPools->pools);
  m.pendingPools.reset();
}

}  // namespace kestrium::farmsim

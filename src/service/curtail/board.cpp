// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/board.h"

namespace kestrium::service {

// Keeps the latest counts of the running events and adds them up for the metrics. Update replaces
// an event's counts, so they must be totals, not increments. An event's end adds its re-sleeps
// once: a repeated end finds nothing to erase.
void CurtailBoard::Update(const std::string& event, CurtailPhase phase, const CurtailCounts& counts) {
  std::lock_guard lock(mutex_);
  if (phase == CurtailPhase::kDone || phase == CurtailPhase::kStopped) {
    if (running_.erase(event) != 0) endedResleeps_ += counts.resleeps;
  } else {
    running_[event] = counts;
  }
}

CurtailFigures CurtailBoard::Figures() const {
  std::lock_guard lock(mutex_);
  CurtailFigures figures;
  figures.active = !running_.empty();
  figures.resleeps = endedResleeps_;
  // Written as 0 first, so all six states are present even when no event runs.
  for (const char* state : {"alreadyOff", "asleep", "didNotResume", "hashing", "resumed", "unreachable"}) {
    figures.machines[state] = 0;
  }
  for (const auto& [event, c] : running_) {
    figures.machines["alreadyOff"] += c.alreadyOff;
    figures.machines["asleep"] += c.asleep;
    figures.machines["didNotResume"] += c.didNotResume;
    figures.machines["hashing"] += c.hashing;
    figures.machines["resumed"] += c.resumed;
    figures.machines["unreachable"] += c.unreachable;
    figures.resleeps += c.resleeps;
  }
  return figures;
}

}  // namespace kestrium::service

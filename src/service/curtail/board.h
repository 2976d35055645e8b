// SPDX-License-Identifier: Apache-2.0
// The curtailment events of this process as the metrics show them: which run now, their
// machines by state, and the re-sleeps of every event since the start. Safe from any thread.
#pragma once

#include "service/curtail/event.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kestrium::service {

struct CurtailFigures {
  bool active = false;                             // an event runs
  std::map<std::string, std::size_t> machines;     // by state, summed over the running events
  std::uint64_t resleeps = 0;                      // every event since the start
};

class CurtailBoard {
 public:
  // An event's phase and counts as they are now; an ended event (done or stopped) leaves the
  // running ones and keeps only its re-sleeps.
  void Update(const std::string& event, CurtailPhase phase, const CurtailCounts& counts);
  CurtailFigures Figures() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, CurtailCounts> running_;
  std::uint64_t endedResleeps_ = 0;
};

}  // namespace kestrium::service

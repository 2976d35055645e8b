// SPDX-License-Identifier: Apache-2.0
// The site server's curtailment (-curtail with -watch): in each daily window, an event over every
// machine the watch knows (once the watch's first pass has ended), ending with the window.
//
// The event's own machines and those it leaves alone are kept in the data folder
// (service/curtail/state_file.h) while it runs. At start, a file left by an earlier run carries
// that event on when its window has not ended, or wakes the machines it put to sleep when it has.
// One line per phase on standard output:
//   "curtail: <window> <phase>: <n> own, <n> already off, <n> asleep, <n> hashing, <n> unreachable,
//    <n> re-slept, <n> resumed, <n> did not resume"
// Runs until the program ends; the context must outlive it.
#pragma once

#include "service/curtail/run.h"
#include "service/curtail/state_file.h"
#include "service/curtail/window.h"
#include "service/services.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrium::service {

struct SiteCurtailPlan {
  std::vector<CurtailWindow> windows;
  std::filesystem::path dataFolder;
  CurtailPace pace;
};

std::string CurtailPhaseLine(const std::string& window, const CurtailUpdate& update);

// One window's event over `state.addresses`, ending at `state.ends`.
awaitable<void> RunSiteEvent(const Services& services, const CurtailDevices& devices, const SiteCurtailPlan& plan,
                             CurtailState state);
// The event an earlier run left in the data folder, if any: carried on until its end when that
// is still to come, else ended at once (its own machines woken). An unreadable file is reported
// on standard error and left as it is.
awaitable<void> TakeUpSavedCurtailment(const Services& services, const CurtailDevices& devices,
                                       const SiteCurtailPlan& plan);

awaitable<void> RunSiteCurtailment(const Services& services, CurtailDevices devices, SiteCurtailPlan plan);

}  // namespace kestrium::service

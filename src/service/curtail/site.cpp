// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/site.h"

#include "service/curtail/limits.h"
#include "service/curtail/state_file.h"
#include "service/watch/farm.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace kestrium::service {
namespace {

namespace asio = boost::asio;
using SystemClock = std::chrono::system_clock;

awaitable<void> waitFor(SystemClock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// What the site server does with each update of its event: the metrics, a line at each new
// phase, and the state file whenever the machines it must remember change.
class SitePublisher {
 public:
  // Holds references to the services and the plan, so both must outlive the event. The state is
  // its own copy, updated as the event's lists change.
  SitePublisher(const Services& services, const SiteCurtailPlan& plan, CurtailState state)
      : services_(services), plan_(plan), state_(std::move(state)) {}

  void operator()(const CurtailUpdate& u) {
    services_.curtailments().Update("site", u.phase, u.counts);
    // `phase_` starts empty, so the first update prints a line whichever phase it carries.
    if (u.phase != phase_) {
      phase_ = u.phase;
      services_.lines().Out(CurtailPhaseLine(state_.window, u));
    }
    // Once the event is over there is nothing for a restart to take up; a file left here would
    // make the next start wake these machines again or carry the event on.
    if (u.phase == CurtailPhase::kDone || u.phase == CurtailPhase::kStopped) {
      RemoveCurtailState(plan_.dataFolder);
      return;
    }
    const std::vector<std::string> own = u.event.Own();
    const std::vector<std::string> untouched = u.event.Untouched();
    // Compares the sizes of the lists, not their members. `written_` makes the first update write
    // even when the sizes already match, as for an event carried on from the file or one that has
    // no machines.
    if (written_ && own.size() == state_.own.size() && untouched.size() == state_.untouched.size()) return;
    state_.own = {own.begin(), own.end()};
    state_.untouched = {untouched.begin(), untouched.end()};
    written_ = true;
    // A failed write is reported and the event goes on: the curtailment does not depend on the
    // file, only a restart does.
    if (auto saved = WriteCurtailState(plan_.dataFolder, state_); !saved) {
      services_.lines().Err("curtail: " + saved.error().text + "\n");
    }
  }

 private:
  const Services& services_;
  const SiteCurtailPlan& plan_;
  CurtailState state_;
  std::optional<CurtailPhase> phase_;
  bool written_ = false;
};

awaitable<void> runEvent(const Services& services, const CurtailDevices& devices, const SiteCurtailPlan& plan,
                         CurtailState state, std::optional<CurtailCarryOn> carryOn) {
  // Shows the event in the metrics with zero counts while the first read is still under way.
  services.curtailments().Update("site", CurtailPhase::kSleeping, {});
  // Nothing here calls Stop() on it, so an event of the site server runs to its end and finishes
  // as "done".
  CurtailStop stop(co_await asio::this_coro::executor);
  // Copies the addresses and the end out of `state` before the next line moves it into the
  // publisher.
  CurtailPlan event{.addresses = state.addresses, .end = state.ends, .pace = plan.pace, .carryOn = std::move(carryOn)};
  CurtailPublish publish = SitePublisher(services, plan, std::move(state));
  co_await RunCurtailment(devices, std::move(event), stop, std::move(publish));
}

}  // namespace

// Not a coroutine itself: the one it returns keeps the references, so services, devices and plan
// must stay valid until that has finished.
awaitable<void> RunSiteEvent(const Services& services, const CurtailDevices& devices, const SiteCurtailPlan& plan,
                             CurtailState state) {
  return runEvent(services, devices, plan, std::move(state), std::nullopt);
}

awaitable<void> TakeUpSavedCurtailment(const Services& services, const CurtailDevices& devices,
                                       const SiteCurtailPlan& plan) {
  auto saved = ReadCurtailState(plan.dataFolder);
  if (!saved) {
    services.lines().Err("curtail: " + saved.error().text + "\n");
    co_return;
  }
  if (!*saved) co_return;
  CurtailState state = std::move(**saved);
  // An event whose end is exactly now counts as over and goes to the wake-up below.
  if (state.ends > SystemClock::now()) {
    // Copied before `state` is moved away: the event needs these lists to begin with, and the
    // publisher needs the state to write the file.
    CurtailCarryOn carryOn{.own = state.own, .untouched = state.untouched};
    co_await runEvent(services, devices, plan, std::move(state), std::move(carryOn));
    co_return;
  }
  CurtailStop stop(co_await asio::this_coro::executor);
  // The publisher gets a copy, since `state.own` is still used on the next line. Its "done" update
  // removes the file, so the wake-up is not repeated at the next start.
  CurtailPublish publish = SitePublisher(services, plan, state);
  co_await EndCurtailment(devices, state.own, plan.pace, stop, std::move(publish));
}

std::string CurtailPhaseLine(const std::string& window, const CurtailUpdate& u) {
  const CurtailCounts& c = u.counts;
  return "curtail: " + window + " " + std::string(PhaseName(u.phase)) + ": " + std::to_string(c.own) + " own, " +
         std::to_string(c.alreadyOff) + " already off, " + std::to_string(c.asleep) + " asleep, " +
         std::to_string(c.hashing) + " hashing, " + std::to_string(c.unreachable) + " unreachable, " +
         std::to_string(c.resleeps) + " re-slept, " + std::to_string(c.resumed) + " resumed, " +
         std::to_string(c.didNotResume) + " did not resume\n";
}

// One event at a time: a saved event is awaited to its end before the windows are looked at, and
// each window's event before the next look.
awaitable<void> RunSiteCurtailment(const Services& services, CurtailDevices devices, SiteCurtailPlan plan) {
  co_await TakeUpSavedCurtailment(services, devices, plan);
  for (;;) {
    // One reading of the clock serves both window calls. With two, a window could open in between,
    // and NextWindowStart would then give its start on the following day.
    const auto now = SystemClock::now();
    const std::optional<WindowNow> window = WindowAt(plan.windows, now);
    if (!window) {
      // At 16:30, with a window from 17:00, the start is 30 minutes away, so this waits 60 s and
      // looks again.
      co_await waitFor(std::min<SystemClock::duration>(NextWindowStart(plan.windows, now) - now, kCurtailLongestWait));
      continue;
    }
    std::shared_ptr<const FarmSnapshot> farm = services.farm().Snapshot();
    // Before the first pass has ended the list of machines may be incomplete. The window is looked
    // up again after the wait, as it may have closed meanwhile.
    if (farm->passes == 0) {
      co_await waitFor(kCurtailWatchLook);
      continue;
    }
    // A program started at 18:00 within 17:00-21:00 gets an event for the three hours left.
    // `window->window` points into `plan.windows`, which this coroutine holds.
    CurtailState state{.window = window->window->text, .ends = window->end, .addresses = {}, .own = {}, .untouched = {}};
    for (const WatchedMachine& machine : farm->machines) state.addresses.push_back(machine.reading.ip);
    // Returns after the end has passed. The end minute is outside its window, so the next turn
    // does not start a second event for the same one.
    co_await RunSiteEvent(services, devices, plan, std::move(state));
  }
}

}  // namespace kestrium::service

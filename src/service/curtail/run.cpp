// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/run.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace kestrium::service {
namespace {

namespace asio = boost::asio;
using Steady = std::chrono::steady_clock;

// One event's coroutine and what it holds.
class Runner {
 public:
  using Clock = std::chrono::system_clock::time_point;

  // Keeps references only. The devices, event, pace and publisher live in the coroutine frame of
  // RunCurtailment or EndCurtailment, which awaits each method to its end; the stop belongs to
  // their caller.
  Runner(CurtailDevices& devices, CurtailEvent& event, const CurtailPace& pace, CurtailStop& stop,
         CurtailPublish& publish)
      : devices_(devices), event_(event), pace_(pace), stop_(stop), publish_(publish) {}

  // TakeChanges also clears the changes, so a change goes out in one update only. The update
  // refers to the live event, so a receiver copies what it wants to keep.
  void Publish() { publish_(CurtailUpdate{event_.Phase(), event_.Counts(), event_.TakeChanges(), event_}); }

  void Phase(CurtailPhase phase) {
    event_.SetPhase(phase);
    Publish();
  }

  awaitable<void> Start(const std::vector<std::string>& addresses) {
    // Named: g++ 12 mishandles temporaries made inside a co_await expression.
    const Looks looks = co_await devices_.read(addresses);
    event_.Start(looks);
    // Goes out before the first sleep command, so that a publisher that saves the event's own
    // machines has them on record before they are put to sleep.
    Publish();
    co_await SleepAndVerify(event_.Own());
  }

  // Sleeps `ips` and reads them until each reads 0 or the verify time is up.
  awaitable<void> SleepAndVerify(std::vector<std::string> ips) {
    if (ips.empty()) co_return;
    MachineReport sent = [this](std::string ip, bool ok) -> awaitable<void> {
      event_.SleepSent(ip, ok);
      co_return;
    };
    co_await devices_.sleep(ips, sent);
    Publish();
    // The list is not filtered by the command's outcome: a machine whose sleep command failed is
    // read and judged like the rest.
    co_await verify(std::move(ips), &CurtailEvent::VerifySleep);
  }

  // Wakes for a check every `holdCheck` until `end`. The end is wall-clock time, and what is left
  // is worked out anew on each turn, so a clock set meanwhile is followed from the next turn on.
  awaitable<void> Hold(std::chrono::system_clock::time_point end, const std::function<Clock()>& now) {
    Phase(CurtailPhase::kHolding);
    for (;;) {
      const auto left = end - now();
      if (stop_.Stopped() || left <= Clock::duration::zero()) co_return;
      // With a check every 60 s and 25 s left, this waits 25 s, and the line below then returns
      // without a check: machines slept now would be woken straight away.
      co_await stop_.Wait(std::min<Steady::duration>(pace_.holdCheck, left));
      if (stop_.Stopped() || now() >= end) co_return;
      co_await Check();
    }
  }

  // Reads the machines to check and sleeps again those that hash.
  awaitable<void> Check() {
    std::vector<std::string> ips = event_.ToCheck();
    const Looks looks = co_await devices_.read(std::move(ips));
    std::vector<std::string> toSleep = event_.Check(looks);
    Publish();
    co_await SleepAndVerify(std::move(toSleep));
  }

  awaitable<void> Restore() {
    Phase(CurtailPhase::kRestoring);
    // Taken whatever state each machine is in, so one that never showed 0 is sent the wake-up too.
    std::vector<std::string> own = event_.Own();
    MachineReport sent = [this](std::string ip, bool ok) -> awaitable<void> {
      event_.WakeSent(ip, ok);
      co_return;
    };
    if (!own.empty()) co_await devices_.wake(own, sent);
    Publish();
    // A stop has done its work once the restore begins: the wake-up is verified in full.
    co_await verify(std::move(own), &CurtailEvent::VerifyWake);
  }

 private:
  using Verify = std::vector<std::string> (CurtailEvent::*)(const std::vector<std::string>&, const Looks&, bool,
                                                            Steady::duration);

  // The shared loop of both checks: `step` judges each read and gives back the machines still
  // pending, which alone are read again.
  awaitable<void> verify(std::vector<std::string> pending, Verify step) {
    const Steady::time_point deadline = Steady::now() + pace_.verify;
    const bool waking = step == &CurtailEvent::VerifyWake;
    while (!pending.empty()) {
      // A stop while sleeping leaves the rest unverified: the end wakes them anyway.
      if (!waking && stop_.Stopped()) co_return;
      const Looks looks = co_await devices_.read(pending);
      // Taken after the read, so a read that runs past the deadline is the last one, and `step`
      // learns that no other follows. Even a verify time of 0 gives one read.
      const bool final = Steady::now() >= deadline;
      pending = (event_.*step)(pending, looks, final, pace_.verify);
      Publish();
      if (pending.empty() || final) co_return;
      const auto left = deadline - Steady::now();
      // The pause is cut to land on the deadline: with a poll of 2 s and 1.5 s left it lasts 1.5
      // s, then the last read follows. The deadline may have passed since `final` was taken, hence
      // the floor of zero.
      co_await pause(std::max<Steady::duration>(Steady::duration::zero(), std::min(pace_.poll, left)), waking);
    }
  }

  // While sleeping a stop cuts the pause short; while waking nothing does.
  awaitable<void> pause(Steady::duration d, bool waking) {
    if (!waking) {
      co_await stop_.Wait(d);
      co_return;
    }
    // CurtailStop::Wait returns at once after a stop, so using it here would make a restore after
    // Stop() read the machines over and over without a pause.
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
  }

  CurtailDevices& devices_;
  CurtailEvent& event_;
  const CurtailPace& pace_;
  CurtailStop& stop_;
  CurtailPublish& publish_;
};

}  // namespace

// The flag is set before the timer is cancelled, so the coroutine that was waiting finds Stopped()
// true when it resumes, and later waits return at once.
void CurtailStop::Stop() {
  stopped_ = true;
  timer_.cancel();
}

// For one waiter at a time: setting the timer's expiry cancels a wait already pending on it. A
// cancelled wait ends normally instead of throwing, so callers look at Stopped() afterwards.
awaitable<void> CurtailStop::Wait(std::chrono::steady_clock::duration d) {
  if (stopped_) co_return;
  timer_.expires_after(d);
  boost::system::error_code cancelled;
  co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
}

// The arguments taken by value stay in this coroutine's frame, where the runner refers to them.
// `stop` must outlive the run.
awaitable<CurtailPhase> RunCurtailment(CurtailDevices devices, CurtailPlan plan, CurtailStop& stop,
                                       CurtailPublish publish) {
  CurtailEvent event(plan.addresses);
  Runner runner(devices, event, plan.pace, stop, publish);
  if (plan.carryOn) {
    event.CarryOn(plan.carryOn->own, plan.carryOn->untouched);
    runner.Publish();
    co_await runner.Check();
  } else {
    co_await runner.Start(plan.addresses);
  }
  co_await runner.Hold(plan.end, plan.now);
  co_await runner.Restore();
  // A stop that comes as late as the restore still gives "stopped", though the restore itself runs
  // in full.
  const CurtailPhase last = stop.Stopped() ? CurtailPhase::kStopped : CurtailPhase::kDone;
  runner.Phase(last);
  co_return last;
}

awaitable<void> EndCurtailment(CurtailDevices devices, std::set<std::string> own, CurtailPace pace,
                               CurtailStop& stop, CurtailPublish publish) {
  CurtailEvent event(std::vector<std::string>(own.begin(), own.end()));
  // Marks all the addresses as the event's own without reading them, which is what makes Restore
  // wake them. No sleep or hold comes first, and a stop does not cut the restore short.
  event.CarryOn(own, {});
  Runner runner(devices, event, pace, stop, publish);
  co_await runner.Restore();
  runner.Phase(CurtailPhase::kDone);
}

}  // namespace kestrium::service

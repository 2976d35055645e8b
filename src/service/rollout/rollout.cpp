// SPDX-License-Identifier: Apache-2.0
#include "service/rollout/rollout.h"

#include "common/json_text.h"
#include "common/no_throw.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>

namespace kestrium::service {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Given to the job when it starts; every SetMachine call in this file uses one of these names.
const std::vector<std::string> kStates = {"queued", "sending", "rebooting", "verifying", "updated", "failed", "skipped"};

// Runs one rollout as coroutines on one executor. `run` goes through the waves, `runWave` starts a
// `machine` coroutine for each address, and `upgrade` brings that machine to its verdict. They
// share plain members without locks, so the executor must run one handler at a time. Whatever
// changes that state calls `wake`, and the wave loop then tests its conditions again.
class Rollout : public std::enable_shared_from_this<Rollout> {
 public:
  Rollout(std::shared_ptr<lasting::LastingJob> job, asio::any_io_executor executor, RolloutRequest request,
          std::shared_ptr<RolloutMachines> machines, RolloutTiming timing, std::function<void()> onEnd)
      : job_(std::move(job)), request_(std::move(request)), machines_(std::move(machines)), timing_(timing),
        onEnd_(std::move(onEnd)), signal_(std::move(executor), Clock::time_point::max()) {}

  // The object must already be owned by a shared_ptr, because both weak_from_this and
  // shared_from_this are used here. The machines are set to "queued" before `run` is spawned,
  // since `finish` looks for that state.
  void Start() {
    for (const std::string& ip : request_.ips) job_->SetMachine(ip, "queued");
    job_->SetDetails({{"firmware", request_.firmware}, {"total", request_.ips.size()}});
    // The rollout holds the job, so a strong pointer in the job's handler would tie the two in a
    // cycle.
    job_->OnControl([weak = weak_from_this()](std::string_view control) {
      if (auto self = weak.lock()) self->control(control);
    });
    asio::co_spawn(signal_.get_executor(), run(shared_from_this()), asio::detached);
  }

 private:
  void control(std::string_view control) {
    // A stop is final: `stopping_` is never cleared, and the branch after it makes later controls
    // do nothing.
    if (control == "stop") {
      stopping_ = true;
      job_->SetPhase("stopped");
    } else if (stopping_) {
      return;
    } else if (control == "pause" && !paused_) {
      paused_ = true;
      job_->SetPhase("paused");
    } else if (control == "resume" && paused_) {
      paused_ = false;
      // `phase_` kept its value during the pause, so a rollout paused while "waiting" shows
      // "waiting" again.
      job_->SetPhase(phase_);
    } else if (control == "continue" && phase_ == "waiting") {
      continued_ = true;
      // When paused at this point, "batches" is only remembered: the wait after the pilot ends,
      // but `runWave` starts no machine until "resume".
      setPhase("batches");
    }
    wake();
  }

  // The phase the rollout is in when not paused or stopped.
  void setPhase(std::string phase) {
    phase_ = std::move(phase);
    if (!paused_ && !stopping_) job_->SetPhase(phase_);
  }

  // Ends the wait pending on `signal_`, if there is one. A wake is not stored, so a waiter has to
  // test its condition before it waits.
  void wake() { signal_.cancel(); }

  asio::awaitable<void> waitForChange() {
    // The timer may still hold the past deadline of `pause`; without this reset the wait would end
    // at once and the caller's loop would spin.
    signal_.expires_at(Clock::time_point::max());
    co_await signal_.async_wait(common::kNoThrow);
  }

  // Uses a timer of its own, so the wakes caused by controls and other machines do not shorten a
  // machine's polling interval.
  asio::awaitable<void> sleep(milliseconds duration) {
    asio::steady_timer timer(signal_.get_executor(), duration);
    co_await timer.async_wait(common::kNoThrow);
  }

  // Static, with the pointer taken by value, so that the coroutine's frame itself keeps the
  // rollout alive until `finish` is through.
  static asio::awaitable<void> run(std::shared_ptr<Rollout> self) {
    const auto waves = CutIntoWaves(self->request_.ips, self->request_.plan);
    const bool hasPilot = self->request_.plan.pilot > 0;
    for (std::size_t w = 0; w < waves.size() && !self->stopping_; ++w) {
      const bool pilot = hasPilot && w == 0;
      if (!pilot && w > 0) {
        // The step from the pilot to the first batch waits for "continue" and not for
        // `pauseSeconds`; the timed pause comes only between batches.
        if (hasPilot && w == 1) co_await self->afterPilot();
        else co_await self->pause();
      }
      // A stop may have arrived during the wait; without this test the phase and the pilot flag
      // would be set for a wave that is not to run.
      if (self->stopping_) break;
      self->setPhase(pilot ? "pilot" : "batches");
      // Stays right for late failures too, because `runWave` returns only when none of its
      // machines is in flight.
      self->inPilot_ = pilot;
      co_await self->runWave(waves[w]);
    }
    self->finish();
  }

  // A failed pilot machine has already stopped the rollout, so this is reached only without
  // failures. Skipped machines do not hold it back.
  asio::awaitable<void> afterPilot() {
    if (request_.plan.autoContinue) co_return;
    // Must come before the loop, since `control` accepts "continue" only in this phase; one sent
    // earlier, during the pilot, has no effect.
    setPhase("waiting");
    while (!continued_ && !stopping_) co_await waitForChange();
  }

  asio::awaitable<void> pause() {
    if (request_.plan.pauseSeconds.count() == 0) co_return;
    // The end is fixed once, so a wake in between only leads to another wait for the same moment.
    // The time also runs on while the rollout is paused.
    const auto until = Clock::now() + request_.plan.pauseSeconds;
    while (!stopping_ && Clock::now() < until) {
      signal_.expires_at(until);
      co_await signal_.async_wait(common::kNoThrow);
    }
  }

  // Keeps up to `maxOffline` machines going: with a limit of 10 and a wave of 25, ten start at
  // once and each verdict lets one more start.
  asio::awaitable<void> runWave(const std::vector<std::string>& wave) {
    std::size_t next = 0;
    waveFailed_ = 0;
    for (;;) {
      const bool canStart = next < wave.size() && !stopping_ && !paused_ && inFlight_ < request_.plan.maxOffline;
      if (canStart) {
        // Counted here and not in `machine`, so that the next round of this loop already sees the
        // place as taken.
        ++inFlight_;
        asio::co_spawn(signal_.get_executor(), machine(shared_from_this(), wave[next++], wave.size()), asio::detached);
        continue;
      }
      // After a stop, the machines in flight are still waited for. While paused with addresses
      // left, the loop stays here even when nothing is in flight.
      if (inFlight_ == 0 && (next == wave.size() || stopping_)) break;
      co_await waitForChange();
    }
  }

  // From the verdict on there is no suspension, so `runWave` sees the failure, a stop and the
  // freed place together and cannot start another machine in between.
  static asio::awaitable<void> machine(std::shared_ptr<Rollout> self, std::string ip, std::size_t waveSize) {
    std::optional<std::string> failure = co_await self->upgrade(ip);
    if (failure) {
      ++self->failed_;
      ++self->waveFailed_;
      self->job_->SetMachine(ip, "failed", *failure);
      // One failure is enough in the pilot, even when the plan's own limits are 0.
      if (self->inPilot_ || FailuresStop(self->request_.plan, self->failed_, self->waveFailed_, waveSize)) {
        self->control("stop");
      }
    }
    --self->inFlight_;
    self->wake();
  }

  // One machine from its first reading to its verdict: the reason it failed, or nothing (it was
  // updated or skipped, and says so).
  asio::awaitable<std::optional<std::string>> upgrade(const std::string& ip) {
    // The identity before the transfer is what the later one is compared with, so it has to be
    // read first.
    const auto before = co_await machines_->Read(ip);
    if (!before) {
      job_->SetMachine(ip, "skipped", "not found");
      co_return std::nullopt;
    }
    // Decided before Transfer, so a machine of another type is sent nothing. Skipped machines do
    // not count as failures.
    if (before->type != "kr5") {
      job_->SetMachine(ip, "skipped", "not a kr5 machine");
      co_return std::nullopt;
    }
    job_->SetMachine(ip, "sending");
    auto reply = co_await machines_->Transfer(ip);
    if (!reply) co_return "refused: " + reply.error().text;
    if (common::TextForm(reply->value("code", nlohmann::json())) != "200") {
      co_return "refused: " + common::TextForm(reply->value("message", nlohmann::json()));
    }
    job_->SetMachine(ip, "rebooting");
    const milliseconds comeBack = request_.plan.comeBackSeconds;
    // The come-back time starts when Transfer has returned, so a slow upload does not use it up.
    auto after = co_await comeBackFrom(ip, Clock::now(), comeBack);
    if (!after) co_return "did not come back within " + DurationText(comeBack);
    job_->SetMachine(ip, "verifying");
    if (auto wrong = IdentityFailure(before->identity, after->identity, request_.expectIdentity)) co_return wrong;
    // With 120 s to come back and a `hashWait` of 300 s, the machine gets 120 s to hash.
    const milliseconds hashWait = std::min(timing_.hashWait, comeBack);
    const auto hashBy = Clock::now() + hashWait;
    // The look from `comeBackFrom` is tested first, so a machine already hashing does not wait. A
    // read without an answer is not a failure yet; it is tried again until the time is up.
    while (!(after && after->hashing) && Clock::now() < hashBy) {
      co_await sleep(timing_.poll);
      after = co_await machines_->Read(ip);
    }
    if (!(after && after->hashing)) co_return "not hashing after " + DurationText(hashWait);
    job_->SetMachine(ip, "updated");
    co_return std::nullopt;
  }

  // The machine once it answers again after a restart: once it was seen down, or when its uptime
  // is shorter than the time since the transfer. One that answers all along is taken as it is at
  // the end of its time.
  asio::awaitable<std::optional<RolloutLook>> comeBackFrom(const std::string& ip, Clock::time_point sent,
                                                           milliseconds comeBack) {
    // A single read without an answer counts as down. A restart that falls between two polls is
    // noticed by the uptime instead: 40 s of uptime 65 s after the transfer means a restart, 86400
    // s does not.
    bool seenDown = false;
    for (;;) {
      co_await sleep(timing_.poll);
      auto look = co_await machines_->Read(ip);
      const auto since = duration_cast<milliseconds>(Clock::now() - sent);
      if (!look) {
        seenDown = true;
      } else if (seenDown || (look->uptime && *look->uptime * 1000 < static_cast<double>(since.count()))) {
        co_return look;
      }
      // At the end of the time the last look decides: empty becomes "did not come back", while a
      // machine that answered goes on to the identity check.
      if (since >= comeBack) co_return look;
    }
  }

  void finish() {
    if (stopping_) {
      for (const std::string& ip : request_.ips) {
        // Machines that were started have their verdict by now, so only those whose turn never
        // came are still "queued". `control` has already set the phase to "stopped".
        const auto* m = job_->Machine(ip);
        if (m && m->state == "queued") job_->SetMachine(ip, "skipped", "rollout stopped");
      }
    } else {
      job_->SetPhase("done");
    }
    job_->End();
    if (onEnd_) onEnd_();
  }

  std::shared_ptr<lasting::LastingJob> job_;
  RolloutRequest request_;
  std::shared_ptr<RolloutMachines> machines_;
  RolloutTiming timing_;
  std::function<void()> onEnd_;
  asio::steady_timer signal_;
  // The phase beneath a pause or stop, which can differ from the one the job shows.
  std::string phase_ = "pilot";
  bool paused_ = false;
  bool stopping_ = false;
  bool continued_ = false;
  bool inPilot_ = false;
  std::size_t inFlight_ = 0;
  // Counts over the whole rollout, while `waveFailed_` starts again at 0 with each wave.
  std::size_t failed_ = 0;
  std::size_t waveFailed_ = 0;
};

}  // namespace

std::shared_ptr<lasting::LastingJob> StartRollout(lasting::LastingJobs& jobs, asio::any_io_executor executor,
                                                  RolloutRequest request, std::shared_ptr<RolloutMachines> machines,
                                                  RolloutTiming timing, std::function<void()> onEnd) {
  // Reads the plan before `request` is moved from in the next statement. Afterwards the coroutines
  // alone keep the rollout alive; the caller gets only the job.
  auto job = jobs.Start(std::string(kRolloutKind), kStates, request.plan.pilot > 0 ? "pilot" : "batches");
  auto rollout = std::make_shared<Rollout>(job, std::move(executor), std::move(request), std::move(machines), timing,
                                           std::move(onEnd));
  rollout->Start();
  return job;
}

// Minutes are used only when they come out even: 1200 s is "20 min", 90 s stays "90 s". Parts of a
// second are dropped from 1 s up, so 1500 ms gives "1 s", and 250 ms stays "250 ms".
std::string DurationText(milliseconds duration) {
  const auto seconds = duration_cast<std::chrono::seconds>(duration).count();
  if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
  if (seconds > 0) return std::to_string(seconds) + " s";
  return std::to_string(duration.count()) + " ms";
}

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/run.h"

#include "fake_farm.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <map>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;

// Runs whole curtailments against the farm in memory, with real timers shortened to milliseconds.
// RunCurtailment takes the devices, the plan, a stop and a publish callback, and gives back the
// phase it ended in. The tests then compare two records: the commands each fake machine received,
// and the phases, states and counts that were published. Everything runs on the thread that calls
// io.run_for, so the callbacks and the farm need no locks.
const CurtailPace kPace{.verify = 200ms, .holdCheck = 150ms, .poll = 20ms};

struct Recorded {
  std::vector<std::string> phases;  // each phase once, in the order they came
  std::map<std::string, nlohmann::json> machines;  // the last state and reason of each
  CurtailCounts counts;
  // Stays empty until RunCurtailment returns, so a run cut off by the time limit fails the
  // comparison with a phase.
  std::optional<CurtailPhase> last;
};

// The callback keeps a reference to r, so r must live as long as the callback may be called.
CurtailPublish recordInto(Recorded& r) {
  return [&r](const CurtailUpdate& u) {
    const std::string phase(PhaseName(u.phase));
    // Drops only repeats in a row: a phase that came back after another one would be listed again.
    if (r.phases.empty() || r.phases.back() != phase) r.phases.push_back(phase);
    // An update carries the machines that changed, so a machine not named in it keeps its earlier
    // entry.
    for (const auto& [ip, change] : u.machines.items()) r.machines[ip] = change;
    r.counts = u.counts;
  };
}

// Runs the event on an io_context of this thread, stopping it after `stopAfter` when given.
Recorded run(FakeFarm& farm, CurtailPlan plan, std::optional<std::chrono::milliseconds> stopAfter = {}) {
  boost::asio::io_context io;
  Recorded r;
  CurtailStop stop(io.get_executor());
  boost::asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        // The devices point back to the caller's farm, which is why the tests can read the
        // commands from it after the run.
        CurtailDevices devices = farm.Devices();
        CurtailPublish publish = recordInto(r);
        r.last = co_await RunCurtailment(std::move(devices), std::move(plan), stop, std::move(publish));
      },
      boost::asio::detached);
  // Without stopAfter the timer gets 0 ms but nothing waits on it, so it neither fires nor keeps
  // the io_context busy.
  boost::asio::steady_timer stopper(io, stopAfter.value_or(0ms));
  if (stopAfter) stopper.async_wait([&](boost::system::error_code) { stop.Stop(); });
  // Returns as soon as no work is left; the 20 s only bound a run that hangs.
  io.run_for(20s);
  return r;
}

std::vector<std::string> addresses(const FakeFarm& farm) {
  std::vector<std::string> ips;
  for (const auto& [ip, m] : farm.machines) ips.push_back(ip);
  return ips;
}

TEST(Curtailment, HoldsItsOwnMachinesAsleepAndWakesOnlyThem) {
  FakeFarm farm;
  farm.machines["own"] = {};
  // The first read after its sleep still finds it asleep, which confirms the sleep; the second
  // finds it hashing. The count then moves past 2, so it does not wake by itself again.
  farm.machines["selfWake"] = {.wakeAtRead = 2};
  farm.machines["ignores"] = {.ignoreSleep = true};
  farm.machines["off"] = {.hashing = false};
  farm.machines["krx"] = {.kr5 = false};
  farm.machines["gone"] = {.reachable = false};
  const auto start = std::chrono::system_clock::now();
  // 700 ms leave room for verifying, at most 200 ms, and for several hold checks 150 ms apart.
  const Recorded r = run(farm, CurtailPlan{.addresses = addresses(farm), .end = start + 700ms, .pace = kPace});

  ASSERT_EQ(r.last, CurtailPhase::kDone);
  EXPECT_EQ(r.phases, (std::vector<std::string>{"sleeping", "holding", "restoring", "done"}));
  EXPECT_GE(std::chrono::system_clock::now() - start, 700ms) << "the event lasts until its end";
  EXPECT_EQ(r.machines.at("own")["state"], "resumed");
  EXPECT_EQ(r.machines.at("selfWake")["state"], "resumed");
  EXPECT_EQ(r.machines.at("off")["state"], "alreadyOff");
  EXPECT_EQ(r.machines.at("krx")["state"], "skipped");
  EXPECT_EQ(r.machines.at("gone")["state"], "unreachable");
  // "own", "selfWake" and "ignores" were hashing kr5 machines at the start; the other three never
  // become the event's own.
  EXPECT_EQ(r.counts.own, 3u);
  // "ignores" counts as resumed too: the last phase asks whether a machine hashes, and it never
  // stopped.
  EXPECT_EQ(r.counts.resumed, 3u);
  // Only a lower bound holds: "ignores" is found hashing at each hold check, and how many checks
  // fit depends on timing.
  EXPECT_GE(r.counts.resleeps, 2u) << "the machine that woke, and the one that ignores its sleeps";
  // Machines asleep before the event, krx machines and the unreachable ones get no command.
  for (const char* untouched : {"off", "krx", "gone"}) EXPECT_TRUE(farm.machines[untouched].commands.empty());
  EXPECT_FALSE(farm.machines["off"].hashing);
  // One sleep only: a machine that stays asleep gets no further command from the hold checks.
  EXPECT_EQ(farm.machines["own"].commands, (std::vector<std::string>{"sleep", "wake"}));
  EXPECT_EQ(farm.machines["selfWake"].commands, (std::vector<std::string>{"sleep", "sleep", "wake"}));
}

TEST(Curtailment, AMachineThatIgnoresItsSleepShowsHashingWithAReason) {
  FakeFarm farm;
  farm.machines["ignores"] = {.ignoreSleep = true};
  farm.machines["own"] = {};
  // Recorded keeps no copy of the event, so this test reads the machine's state and reason inside
  // its own publish callback.
  std::optional<nlohmann::json> whileHolding;
  std::optional<CurtailCounts> countsHolding;
  boost::asio::io_context io;
  CurtailStop stop(io.get_executor());
  CurtailPublish publish = [&](const CurtailUpdate& u) {
    // Takes the first holding update only, before a later check can change the state; the same
    // test keeps Stop to a single call.
    if (u.phase == CurtailPhase::kHolding && !whileHolding) {
      whileHolding = nlohmann::json{{"state", u.event.Machines().at("ignores").state},
                                    {"reason", u.event.Machines().at("ignores").reason}};
      countsHolding = u.counts;
      stop.Stop();
    }
  };
  std::optional<CurtailPhase> last;
  // The end is an hour away, so only the stop can finish this run within the 20 s.
  CurtailPlan plan{.addresses = {"ignores", "own"}, .end = std::chrono::system_clock::now() + 1h, .pace = kPace};
  boost::asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        CurtailDevices devices = farm.Devices();
        last = co_await RunCurtailment(std::move(devices), plan, stop, publish);
      },
      boost::asio::detached);
  io.run_for(20s);
  ASSERT_TRUE(whileHolding);
  EXPECT_EQ((*whileHolding)["state"], "hashing");
  // The time is the pace's verify limit, 200 ms, written in seconds with its fraction: 200 / 1000
  // = 0.2.
  EXPECT_EQ((*whileHolding)["reason"], "still hashing 0.2 s after the sleep command");
  EXPECT_EQ(countsHolding->asleep, 1u);
  EXPECT_EQ(countsHolding->hashing, 1u);
  EXPECT_EQ(last, CurtailPhase::kStopped);
}

TEST(Curtailment, StopEndsTheEventEarlyAndWakesItsOwn) {
  FakeFarm farm;
  farm.machines["a"] = {};
  farm.machines["b"] = {.hashing = false};
  // The elapsed time is taken from the steady clock, which does not jump when the system time is
  // set; the plan's end is a time of day and needs the system clock.
  const auto start = std::chrono::steady_clock::now();
  const Recorded r = run(farm, CurtailPlan{.addresses = addresses(farm), .end = std::chrono::system_clock::now() + 1h,
                                           .pace = kPace},
                         300ms);
  EXPECT_EQ(r.last, CurtailPhase::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.phases.back(), "stopped");
  EXPECT_TRUE(farm.machines["a"].hashing);
  // A stop still goes through the waking: "a" is told to wake and seen hashing before the event
  // ends as stopped.
  EXPECT_EQ(r.machines.at("a")["state"], "resumed");
  EXPECT_TRUE(farm.machines["b"].commands.empty());
}

TEST(Curtailment, CarryingOnChecksAtOnceAndLeavesTheUntouchedAlone) {
  FakeFarm farm;
  farm.machines["own"] = {};                       // woke while the program was down
  farm.machines["repair"] = {};                    // off before the event, woken by hand since
  // Still asleep from the earlier run, so the first check has no reason to command it.
  farm.machines["stillAsleep"] = {.hashing = false};
  const Recorded r = run(farm, CurtailPlan{.addresses = addresses(farm),
                                           .end = std::chrono::system_clock::now() + 400ms,
                                           .pace = kPace,
                                           .carryOn = CurtailCarryOn{.own = {"own", "stillAsleep"}, .untouched = {"repair"}}});
  ASSERT_EQ(r.last, CurtailPhase::kDone);
  EXPECT_EQ(farm.machines["own"].commands, (std::vector<std::string>{"sleep", "wake"}));
  // Judged afresh by its look it would be "alreadyOff" and stay asleep after the end; the
  // carried-on own list is what gets it woken.
  EXPECT_EQ(farm.machines["stillAsleep"].commands, (std::vector<std::string>{"wake"}));
  // It is a hashing kr5 machine, which a new event would put to sleep; being listed as untouched
  // keeps it out.
  EXPECT_TRUE(farm.machines["repair"].commands.empty());
  EXPECT_EQ(r.counts.resumed, 2u);
}

TEST(Curtailment, AnEndMissedWhileDownWakesTheOwnMachines) {
  FakeFarm farm;
  farm.machines["a"] = {.hashing = false};
  // The fake notes a command to this machine but reports it as failed and leaves it asleep.
  farm.machines["b"] = {.hashing = false, .reachable = false};
  boost::asio::io_context io;
  CurtailStop stop(io.get_executor());
  Recorded r;
  CurtailDevices devices = farm.Devices();
  const std::set<std::string> own = {"a", "b"};
  boost::asio::co_spawn(io, EndCurtailment(devices, own, kPace, stop, recordInto(r)), boost::asio::detached);
  io.run_for(20s);
  // EndCurtailment goes straight to waking: there is no sleeping or holding phase, and it needs no
  // end time.
  EXPECT_EQ(r.phases, (std::vector<std::string>{"restoring", "done"}));
  EXPECT_TRUE(farm.machines["a"].hashing);
  EXPECT_EQ(r.machines.at("b")["state"], "didNotResume");
  // Its command failed as well, but a machine that gives no answer gets this reason and not "the
  // wake-up command failed".
  EXPECT_EQ(r.machines.at("b")["reason"], "did not answer after the wake-up command");
}

}  // namespace
}  // namespace kestrium::service

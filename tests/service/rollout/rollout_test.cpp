// SPDX-License-Identifier: Apache-2.0
#include "service/rollout/rollout.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;

// How a fake machine takes an upgrade.
enum class Takes { kOk, kBrick, kNoop, kNoHash, kRefuse, kKrx, kAbsent };

// The two must differ, since a machine that comes back with kOld counts as not updated unless that
// identity was expected.
const FirmwareIdentity kOld{"1.0.3", "Tue Mar 15"};
const FirmwareIdentity kNew{"2.0.0", "Mon Jan 1"};

// Machines that answer at once: a transferred machine is down for its first read, then back.
class FakeMachines final : public RolloutMachines {
 public:
  // Addresses missing from this map make Read and Transfer throw, because both look them up with
  // at().
  explicit FakeMachines(std::map<std::string, Takes> takes) : takes_(std::move(takes)) {}

  boost::asio::awaitable<std::optional<RolloutLook>> Read(const std::string& ip) override {
    const Takes t = takes_.at(ip);
    if (t == Takes::kAbsent) co_return std::nullopt;
    // Until a transfer is accepted the machine reports the old firmware; this is the look by which
    // a krx machine is told apart.
    if (!transferred.contains(ip)) co_return RolloutLook{t == Takes::kKrx ? "krx" : "kr5", true, 5000.0, kOld};
    // A brick never answers again. For the others insert() succeeds just once, so the first read
    // after the transfer finds nothing and the next one goes on to the line below.
    if (t == Takes::kBrick || downOnce_.insert(ip).second) co_return std::nullopt;
    co_return RolloutLook{"kr5", t != Takes::kNoHash, 1.0, t == Takes::kNoop ? kOld : kNew};
  }

  boost::asio::awaitable<common::Result<nlohmann::json>> Transfer(const std::string& ip) override {
    order.push_back(ip);
    // The job is handed over after StartRollout has returned, so it is null until then.
    if (job) {
      // These three states together are what the cap on offline machines covers, sampled whenever
      // a transfer begins.
      const auto offline = job->Count("sending") + job->Count("rebooting") + job->Count("verifying");
      mostOffline = std::max<std::size_t>(mostOffline, offline);
    }
    const bool refuses = takes_.at(ip) == Takes::kRefuse;
    // A machine that refuses stays out of the set, so it keeps answering with its old firmware and
    // is never down.
    if (!refuses) transferred.insert(ip);
    // A refusal is a successful call whose body holds code 500, not an error result; the tag
    // selects the value side explicitly.
    co_return common::Result<nlohmann::json>(
        boost::system::in_place_value,
        refuses ? nlohmann::json{{"code", 500}, {"message", "upgrade failed"}} : nlohmann::json{{"code", 200}, {"message", "success"}});
  }

  std::shared_ptr<lasting::LastingJob> job;
  // Holds the calls in the order they came, including those that were refused, so it shows what
  // was sent and not what succeeded.
  std::vector<std::string> order;
  std::set<std::string> transferred;
  std::size_t mostOffline = 0;

 private:
  std::map<std::string, Takes> takes_;
  std::set<std::string> downOnce_;
};

// Sets up one rollout on its own io_context and drives it from the test's thread, so nothing
// happens between two calls of until. The io_context is declared first and is therefore destroyed
// last. The end callback holds this object's address, so the object must stay where it was built.
struct RolloutRun {
  boost::asio::io_context io;
  lasting::LastingJobs jobs;
  std::shared_ptr<FakeMachines> machines;
  std::shared_ptr<lasting::LastingJob> job;
  std::vector<std::string> ips;
  bool ended = false;

  RolloutRun(std::vector<Takes> takes, RolloutPlan plan, std::optional<std::string> expect = std::nullopt) {
    std::map<std::string, Takes> byIp;
    for (std::size_t i = 0; i < takes.size(); ++i) {
      // Machine i gets the address 10.0.0.(i + 1), while state() and reason() take the index
      // counted from 0.
      ips.push_back("10.0.0." + std::to_string(i + 1));
      byIp[ips.back()] = takes[i];
    }
    machines = std::make_shared<FakeMachines>(byIp);
    RolloutRequest request{
        .firmware = "1", .ips = ips, .plan = plan, .expectIdentity = expect, .username = "", .password = ""};
    // Millisecond timings keep the tests short; the 20 ms show up again in the "not hashing"
    // reason.
    job = StartRollout(jobs, io.get_executor(), request, machines, RolloutTiming{.poll = 1ms, .hashWait = 20ms},
                       [this] { ended = true; });
    machines->job = job;
  }

  // Runs until `done` holds (at most ten seconds).
  void until(const std::function<bool()>& done) {
    // The condition is looked at after at most one handler, which lets a test catch a passing
    // state such as two machines rebooting.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(10ms);
    ASSERT_TRUE(done());
  }
  void toEnd() {
    until([this] { return ended; });
  }
  std::string state(std::size_t machine) const { return job->Machine(ips[machine])->state; }
  std::string reason(std::size_t machine) const { return job->Machine(ips[machine])->reason; }
};

RolloutPlan plan(std::size_t pilot, std::size_t batch, std::size_t maxOffline, std::size_t stopAfter = 3,
                 bool autoContinue = true) {
  RolloutPlan p;
  p.pilot = pilot;
  p.batch = batch;
  p.maxOffline = maxOffline;
  // A brick is given up after this second, and the value appears in its failure reason.
  p.comeBackSeconds = 1s;
  p.stopAfterFailures = stopAfter;
  p.autoContinue = autoContinue;
  return p;
}

TEST(Rollout, UpdatesEveryMachineWithinTheOfflineCap) {
  RolloutRun run(std::vector<Takes>(12, Takes::kOk), plan(2, 5, 3));
  run.toEnd();
  EXPECT_EQ(run.job->phase(), "done");
  EXPECT_EQ(run.job->Count("updated"), 12u);
  EXPECT_EQ(run.machines->order, run.ips);
  // The cap of 3 is below the batch size of 5, so the cap must hold within a wave. Reaching at
  // least 2 shows that machines overlap and are not done one by one.
  EXPECT_LE(run.machines->mostOffline, 3u);
  EXPECT_GE(run.machines->mostOffline, 2u);
}

TEST(Rollout, AFaultInThePilotStopsItBeforeAnyOtherMachineGetsTheImage) {
  struct Case {
    Takes fault;
    std::string reason;
  };
  // The numbers in the reasons come from comeBackSeconds and hashWait, and the text after
  // "refused: " is the message in the reply of Transfer.
  const Case cases[] = {
      {Takes::kBrick, "did not come back within 1 s"},
      {Takes::kNoop, "came back on the same firmware"},
      {Takes::kNoHash, "not hashing after 20 ms"},
      {Takes::kRefuse, "refused: upgrade failed"},
  };
  for (const Case& c : cases) {
    // One failure is below the limit of 3, so the stop comes from the fault being in the pilot.
    RolloutRun run({Takes::kOk, c.fault, Takes::kOk, Takes::kOk, Takes::kOk, Takes::kOk}, plan(2, 2, 2, 3));
    run.toEnd();
    EXPECT_EQ(run.job->phase(), "stopped") << c.reason;
    EXPECT_EQ(run.state(0), "updated");
    EXPECT_EQ(run.state(1), "failed");
    EXPECT_EQ(run.reason(1), c.reason);
    EXPECT_EQ(run.machines->order, (std::vector<std::string>{run.ips[0], run.ips[1]})) << c.reason;
    for (std::size_t i = 2; i < run.ips.size(); ++i) {
      EXPECT_EQ(run.state(i), "skipped");
      EXPECT_EQ(run.reason(i), "rollout stopped");
    }
  }
}

TEST(Rollout, RefusalsInTheThirdBatchStopAtTheThirdFailure) {
  // Pilot 2, then batches of 3; the third batch (machines 9 to 11) and the next all refuse.
  std::vector<Takes> takes(14, Takes::kOk);
  for (std::size_t i = 8; i < takes.size(); ++i) takes[i] = Takes::kRefuse;
  takes[3] = Takes::kBrick;  // one failure earlier on, in the first batch
  // With one machine offline at a time, no other transfer is under way when the third failure
  // comes.
  RolloutRun run(takes, plan(2, 3, 1, 3));
  run.toEnd();
  EXPECT_EQ(run.job->phase(), "stopped");
  EXPECT_EQ(run.job->Count("failed"), 3u);
  // By index the failures are 3, 8 and 9, so 9 is the third and 10, though in the same batch, is
  // skipped.
  EXPECT_EQ(run.state(9), "failed");
  EXPECT_EQ(run.state(10), "skipped");
  EXPECT_EQ(run.machines->order.size(), 10u);  // nothing sent after the third failure
}

TEST(Rollout, SkipsWhatIsNotAKr5Machine) {
  RolloutRun run({Takes::kKrx, Takes::kAbsent, Takes::kOk}, plan(0, 5, 5));
  run.toEnd();
  // Skipped machines are not failures: the rollout still ends as done, and neither of the two was
  // sent an image.
  EXPECT_EQ(run.job->phase(), "done");
  EXPECT_EQ(run.reason(0), "not a kr5 machine");
  EXPECT_EQ(run.reason(1), "not found");
  EXPECT_EQ(run.state(2), "updated");
  EXPECT_EQ(run.machines->order, std::vector<std::string>{run.ips[2]});
}

TEST(Rollout, AnExpectedIdentityMustShow) {
  // Both machines do come back on new firmware, which would pass if no identity were expected.
  RolloutRun run({Takes::kOk, Takes::kOk}, plan(0, 5, 5), "9.9.9");
  run.toEnd();
  EXPECT_EQ(run.job->Count("failed"), 2u);
  EXPECT_EQ(run.reason(0), "came back on firmware \"2.0.0 Mon Jan 1\", not \"9.9.9\"");
}

TEST(Rollout, WaitsAfterThePilotUntilContinue) {
  RolloutRun run(std::vector<Takes>(5, Takes::kOk), plan(2, 5, 5, 3, /*autoContinue=*/false));
  run.until([&] { return run.job->phase() == "waiting"; });
  EXPECT_EQ(run.job->Count("updated"), 2u);
  // The rest must still be queued and not skipped, as "continue" picks them up from there.
  EXPECT_EQ(run.job->Count("queued"), 3u);
  run.job->Control("continue");
  run.toEnd();
  EXPECT_EQ(run.job->phase(), "done");
  EXPECT_EQ(run.job->Count("updated"), 5u);
}

TEST(Rollout, PauseStartsNothingNewUntilResume) {
  RolloutRun run(std::vector<Takes>(6, Takes::kOk), plan(0, 6, 1));
  run.until([&] { return run.job->Count("updated") == 1; });
  run.job->Control("pause");
  EXPECT_EQ(run.job->phase(), "paused");
  // Pausing does not break off a machine already under way. Once queued and updated add up to 6
  // nothing is in between, so the count of transfers taken next is settled.
  run.until([&] { return run.job->Count("queued") + run.job->Count("updated") == 6; });
  const auto sent = run.machines->order.size();
  // Gives the loop room to start another machine if the pause did not hold.
  for (int i = 0; i < 20; ++i) run.io.run_one_for(5ms);
  EXPECT_EQ(run.machines->order.size(), sent);
  run.job->Control("resume");
  EXPECT_EQ(run.job->phase(), "batches");
  run.toEnd();
  EXPECT_EQ(run.job->Count("updated"), 6u);
}

TEST(Rollout, StopLetsTransfersInFlightFinishAndStartsNoMore) {
  RolloutRun run(std::vector<Takes>(8, Takes::kOk), plan(0, 8, 2));
  // Two is the cap, so the stop arrives with both places taken and six machines still queued.
  run.until([&] { return run.job->Count("rebooting") == 2; });
  run.job->Control("stop");
  run.toEnd();
  EXPECT_EQ(run.job->phase(), "stopped");
  // The two under way are followed to the end and count as updated, not as failed or skipped.
  EXPECT_EQ(run.job->Count("updated"), 2u);
  EXPECT_EQ(run.job->Count("skipped"), 6u);
  EXPECT_EQ(run.machines->order.size(), 2u);
}

}  // namespace
}  // namespace kestrium::service

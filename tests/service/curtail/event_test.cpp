// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/event.h"

#include <gtest/gtest.h>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;

// Drives CurtailEvent by hand, with no devices and no event loop: each test passes in looks by
// address and reads back states, reasons, ownership and counts. An event begins with Start, or
// with CarryOn when its machines are already known. The results of commands go in through
// SleepSent and WakeSent, and VerifySleep, Check and VerifyWake then judge the machines by fresh
// looks. A machine missing from a map of looks counts as one that did not answer. These four looks
// are the answers the tests choose from.
const MachineLook kHashingKr5{.answered = true, .kr5 = true, .hashing = true};
const MachineLook kAsleepKr5{.answered = true, .kr5 = true, .hashing = false};
const MachineLook kHashingKrx{.answered = true, .kr5 = false, .hashing = true};
const MachineLook kIdleKrx{.answered = true, .kr5 = false, .hashing = false};

// Not hashing is weighed before the model: an idle krx machine is "alreadyOff", and "skipped" is
// left for a krx machine that hashes.
TEST(CurtailEvent, StartMakesOnlyHashingKr5MachinesItsOwn) {
  struct Case {
    std::optional<MachineLook> look;  // nothing: did not answer
    const char* state;
    bool own;
  } cases[] = {
      {kHashingKr5, "hashing", true},     {kAsleepKr5, "alreadyOff", false}, {kHashingKrx, "skipped", false},
      {kIdleKrx, "alreadyOff", false},    {std::nullopt, "unreachable", false},
  };
  for (const Case& c : cases) {
    CurtailEvent event({"10.0.0.1"});
    Looks looks;
    // With no look the map stays empty, so silence reaches the event as a missing key and not as a
    // look with answered = false.
    if (c.look) looks["10.0.0.1"] = *c.look;
    event.Start(looks);
    const CurtailMachine& m = event.Machines().at("10.0.0.1");
    EXPECT_EQ(m.state, c.state);
    EXPECT_EQ(m.own, c.own) << c.state;
    EXPECT_EQ(event.Own().size(), c.own ? 1u : 0u);
    // This first call takes the change that Start recorded, so it has to come before the check
    // that a second call finds nothing.
    EXPECT_EQ(event.TakeChanges()["10.0.0.1"]["state"], c.state);
    EXPECT_TRUE(event.TakeChanges().empty()) << "changes are taken once";
  }
}

TEST(CurtailEvent, SleepIsVerifiedAndFailuresKeepTheirReason) {
  CurtailEvent event({"a", "b", "c", "d"});
  event.Start({{"a", kHashingKr5}, {"b", kHashingKr5}, {"c", kHashingKr5}, {"d", kHashingKr5}});
  event.SleepSent("a", true);
  event.SleepSent("b", true);
  event.SleepSent("c", false);
  event.SleepSent("d", true);
  const std::vector<std::string> all = {"a", "b", "c", "d"};
  // a sleeps at once; the others are still to verify.
  auto left = event.VerifySleep(all, {{"a", kAsleepKr5}, {"b", kHashingKr5}, {"c", kHashingKr5}}, false, 120s);
  // The false argument means more tries follow: b and c still hash and d gave no look, so all
  // three stay on the list, c even though its command failed.
  EXPECT_EQ(left, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(event.Machines().at("a").state, "asleep");
  EXPECT_EQ(event.Machines().at("c").reason, "the sleep command failed");

  // With true this is the last try, so the list comes back empty and each machine left gets its
  // final state. No time passes here: the 120 s are an argument that ends up in b's reason.
  left = event.VerifySleep(left, {{"b", kHashingKr5}, {"c", kHashingKr5}}, true, 120s);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(event.Machines().at("b").state, "hashing");
  EXPECT_EQ(event.Machines().at("b").reason, "still hashing 120 s after the sleep command");
  EXPECT_EQ(event.Machines().at("c").reason, "the sleep command failed");
  EXPECT_EQ(event.Machines().at("d").state, "unreachable");
  // The four own machines split into 1 asleep, 2 hashing (b and c) and 1 unreachable (d): a failed
  // sleep does not end ownership.
  const CurtailCounts counts = event.Counts();
  EXPECT_EQ(counts.own, 4u);
  EXPECT_EQ(counts.asleep, 1u);
  EXPECT_EQ(counts.hashing, 2u) << "a machine that keeps hashing never counts as asleep";
  EXPECT_EQ(counts.unreachable, 1u);
}

TEST(CurtailEvent, ChecksSleepAgainWhatHashesAndTakeInLateComers) {
  CurtailEvent event({"own", "off", "late", "lateOff", "gone"});
  // "late", "lateOff" and "gone" get no look here, so they start as unreachable and stay
  // candidates for later checks.
  event.Start({{"own", kHashingKr5}, {"off", kAsleepKr5}});
  event.SleepSent("own", true);
  // "own" has to be asleep first, so that its hashing at the next check counts as waking up.
  event.VerifySleep({"own"}, {{"own", kAsleepKr5}}, false, 1s);
  EXPECT_EQ(event.ToCheck(), (std::vector<std::string>{"gone", "late", "lateOff", "own"}));

  // "own" woke by itself; "late" came online hashing; "off" is never read again.
  auto toSleep = event.Check({{"own", kHashingKr5}, {"late", kHashingKr5}, {"lateOff", kAsleepKr5}});
  EXPECT_EQ(toSleep, (std::vector<std::string>{"late", "own"}));
  EXPECT_EQ(event.Machines().at("own").resleeps, 1u);
  EXPECT_EQ(event.Machines().at("late").resleeps, 0u) << "a late comer's first sleep is no re-sleep";
  EXPECT_TRUE(event.Machines().at("late").own);
  EXPECT_EQ(event.Machines().at("lateOff").state, "alreadyOff");
  EXPECT_EQ(event.Machines().at("gone").state, "unreachable");

  // "own" gives no look this time and turns unreachable, while "late" goes to asleep by the check
  // alone, without a VerifySleep.
  event.Check({{"late", kAsleepKr5}});
  EXPECT_EQ(event.Machines().at("own").state, "unreachable");
  EXPECT_EQ(event.Machines().at("own").reason, "did not answer at a check");
  EXPECT_EQ(event.Machines().at("late").state, "asleep");
  EXPECT_EQ(event.Counts().resleeps, 1u);
  // "own" is unreachable by now and still listed: silence does not take a machine from the event.
  EXPECT_EQ(event.Own(), (std::vector<std::string>{"late", "own"}));
}

TEST(CurtailEvent, WakeUpIsVerifiedWithAReasonForEachFailure) {
  CurtailEvent event({"a", "b", "c", "d"});
  // CarryOn takes the place of Start: the first list becomes the event's own and the second
  // "alreadyOff", with no look at either.
  event.CarryOn({"a", "b", "c"}, {"d"});
  EXPECT_EQ(event.Machines().at("d").state, "alreadyOff");
  event.WakeSent("a", true);
  event.WakeSent("b", true);
  event.WakeSent("c", false);
  // On this last try b and c are both asleep, but c keeps the reason of its failed command instead
  // of the one about the time.
  auto left = event.VerifyWake({"a", "b", "c"}, {{"a", kHashingKr5}, {"b", kAsleepKr5}, {"c", kAsleepKr5}}, true,
                               2s);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(event.Machines().at("a").state, "resumed");
  EXPECT_EQ(event.Machines().at("b").state, "didNotResume");
  EXPECT_EQ(event.Machines().at("b").reason, "not hashing 2 s after the wake-up command");
  EXPECT_EQ(event.Machines().at("c").reason, "the wake-up command failed");
  const CurtailCounts counts = event.Counts();
  EXPECT_EQ(counts.resumed, 1u);
  EXPECT_EQ(counts.didNotResume, 2u);
  EXPECT_EQ(counts.alreadyOff, 1u);
  EXPECT_EQ(CountsJson(counts)["didNotResume"], 2);
}

}  // namespace
}  // namespace kestrium::service

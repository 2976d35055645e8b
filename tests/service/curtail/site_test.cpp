// SPDX-License-Identifier: Apache-2.0
// The site server's event across a restart: what the data folder keeps, and how a new run takes
// it up in the middle of the window and after it.
#include "service/curtail/site.h"

#include "fake_farm.h"
#include "service/curtail/state_file.h"
#include "service/watch/exposition.h"
#include "support/capturing_sink.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// Plays the site server's event over a program's end and restart. Each runFor stands for one run
// of the program: it has its own io_context, and whatever is still suspended when the limit comes
// is dropped with it. The data folder, the farm and the services outlive a run, so a second runFor
// in the same test acts as the restarted program and finds the state file the first one left.
// Tests judge the result by the commands in the farm, the printed lines, the file and the figures.
class SiteCurtailment : public testing::Test {
 protected:
  SiteCurtailment() {
    // The random number keeps tests that run at the same time out of each other's folders. Only
    // the path is made here.
    folder_ = std::filesystem::temp_directory_path() / ("curtail-site-" + std::to_string(std::random_device()()));
    // No windows are set, because each test gives the window and its end in the state itself.
    plan_ = SiteCurtailPlan{.windows = {}, .dataFolder = folder_, .pace = {.verify = 200ms, .holdCheck = 150ms, .poll = 20ms}};
  }
  // remove_all accepts a folder that does not exist, which matters for a test that never writes a
  // state.
  ~SiteCurtailment() override { std::filesystem::remove_all(folder_); }

  // Runs `job` on a fresh io_context for at most `limit`: a run cut at the limit is a program
  // that ended in the middle.
  void runFor(awaitable<void> job, std::chrono::milliseconds limit) {
    boost::asio::io_context io;
    boost::asio::co_spawn(io, std::move(job), boost::asio::detached);
    io.run_for(limit);
  }

  std::filesystem::path folder_;
  SiteCurtailPlan plan_;
  test::CapturingSink lines_;
  // Built on lines_, so lines_ has to be declared before it.
  Services services_{lines_};
  FakeFarm farm_;
  // Holds a pointer to farm_, so it comes after it; machines that a test adds or changes later are
  // seen through it.
  const CurtailDevices devices_ = farm_.Devices();
};

TEST_F(SiteCurtailment, ARestartInTheWindowCarriesTheEventOnToItsEnd) {
  farm_.machines["own1"] = {};
  farm_.machines["own2"] = {};
  farm_.machines["repair"] = {.hashing = false};
  // The first run is cut after 400 ms, which leaves about 1100 ms of the window for the second.
  const auto ends = SystemClock::now() + 1500ms;
  // own and untouched start empty: the run itself has to sort the three addresses and save the
  // result.
  CurtailState state{.window = "17:00-21:00", .ends = ends, .addresses = {"own1", "own2", "repair"}, .own = {},
                     .untouched = {}};
  runFor(RunSiteEvent(services_, devices_, plan_, state), 400ms);

  // The program ended while the event held: the folder keeps its machines, for this user alone.
  auto saved = ReadCurtailState(folder_);
  // Two failures are told apart: the outer value is missing when reading failed, the inner one
  // when there is no file.
  ASSERT_TRUE(saved && *saved) << (saved ? "no file" : saved.error().text);
  EXPECT_EQ((*saved)->own, (std::set<std::string>{"own1", "own2"}));
  EXPECT_EQ((*saved)->untouched, (std::set<std::string>{"repair"}));
  struct stat st {};
  ASSERT_EQ(stat((folder_ / kCurtailStateFile).c_str(), &st), 0);
  // The mask drops the file type bits from st_mode; 0600 is reading and writing for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(lines_.OutText().find("curtail: 17:00-21:00 holding: 2 own, 1 already off, 2 asleep"), std::string::npos)
      << lines_.OutText();

  // While it was down one machine woke, and the operator woke the one kept off for repair.
  farm_.machines["own1"].hashing = true;
  farm_.machines["repair"].hashing = true;
  // Without this the searches below could match lines of the first run.
  lines_.Clear();
  // The limit is well above the time left in the window, so this run ends by itself and does not
  // get cut.
  runFor(TakeUpSavedCurtailment(services_, devices_, plan_), 10s);

  EXPECT_GE(SystemClock::now(), ends) << "the carried-on event lasts until the window's end";
  // The first sleep is from the run that was cut, the second from the check after the restart that
  // found it hashing, the wake from the window's end.
  EXPECT_EQ(farm_.machines["own1"].commands, (std::vector<std::string>{"sleep", "sleep", "wake"}));
  EXPECT_EQ(farm_.machines["own2"].commands, (std::vector<std::string>{"sleep", "wake"}));
  EXPECT_TRUE(farm_.machines["repair"].commands.empty());
  EXPECT_TRUE(farm_.machines["own1"].hashing && farm_.machines["own2"].hashing);
  // One re-sleep, that of own1. Both own machines have moved from asleep to resumed, hence 0
  // asleep, while "repair" still counts as already off although it now hashes.
  EXPECT_NE(lines_.OutText().find("curtail: 17:00-21:00 done: 2 own, 1 already off, 0 asleep, 0 hashing, "
                                  "0 unreachable, 1 re-slept, 2 resumed, 0 did not resume\n"),
            std::string::npos)
      << lines_.OutText();
  EXPECT_FALSE(std::filesystem::exists(folder_ / kCurtailStateFile)) << "an event that ended leaves no file";
  const CurtailFigures figures = services_.curtailments().Figures();
  EXPECT_FALSE(figures.active);
  // The number of re-sleeps stays readable after the event is over, when active is already false.
  EXPECT_EQ(figures.resleeps, 1u);
}

TEST_F(SiteCurtailment, ARestartAfterTheWindowWakesWhatTheEventPutToSleep) {
  farm_.machines["own"] = {.hashing = false};
  farm_.machines["repair"] = {.hashing = false};
  // The end is set an hour back from now, so the test works at any time of day, whatever the
  // window's text says.
  ASSERT_TRUE(WriteCurtailState(folder_, CurtailState{.window = "01:00-02:00",
                                                      .ends = SystemClock::now() - 1h,
                                                      .addresses = {"own", "repair"},
                                                      .own = {"own"},
                                                      .untouched = {"repair"}}));
  runFor(TakeUpSavedCurtailment(services_, devices_, plan_), 10s);
  // A single wake: with the window over, the machine is not put to sleep or held again first.
  EXPECT_EQ(farm_.machines["own"].commands, (std::vector<std::string>{"wake"}));
  EXPECT_TRUE(farm_.machines["repair"].commands.empty());
  EXPECT_NE(lines_.OutText().find("curtail: 01:00-02:00 restoring: "), std::string::npos) << lines_.OutText();
  // "repair" is not counted as already off here, unlike in an event carried on inside its window:
  // past the end only the own machines are taken up.
  EXPECT_NE(lines_.OutText().find("curtail: 01:00-02:00 done: 1 own, 0 already off, 0 asleep, 0 hashing, "
                                  "0 unreachable, 0 re-slept, 1 resumed, 0 did not resume\n"),
            std::string::npos)
      << lines_.OutText();
  EXPECT_FALSE(std::filesystem::exists(folder_ / kCurtailStateFile));
}

TEST_F(SiteCurtailment, AFileOthersCanChangeIsNotTakenUp) {
  farm_.machines["own"] = {.hashing = false};
  ASSERT_TRUE(WriteCurtailState(folder_, CurtailState{.window = "01:00-02:00", .ends = SystemClock::now() - 1h,
                                                      .addresses = {"own"}, .own = {"own"}, .untouched = {}}));
  // WriteCurtailState leaves the file at 0600; adding the write bit for others makes it 0602.
  std::filesystem::permissions(folder_ / kCurtailStateFile, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  runFor(TakeUpSavedCurtailment(services_, devices_, plan_), 10s);
  // The file is refused as a whole: its own machine is not woken even though the window has
  // passed.
  EXPECT_TRUE(farm_.machines["own"].commands.empty());
  EXPECT_NE(lines_.ErrText().find("is writable by other users"), std::string::npos) << lines_.ErrText();
}

TEST_F(SiteCurtailment, TheMetricsShowTheRunningEvent) {
  // Feeds the figures directly, with no run and no farm. The counts not named here are zero, and
  // didNotResume must still get its line.
  services_.curtailments().Update("site", CurtailPhase::kHolding,
                                  CurtailCounts{.own = 3, .alreadyOff = 1, .asleep = 2, .hashing = 1, .resleeps = 4});
  const std::string text = CurtailmentMetricsText(services_.curtailments().Figures());
  for (const char* line : {"kestrium_curtailment_active 1\n", "kestrium_curtailment_machines{state=\"asleep\"} 2\n",
                           "kestrium_curtailment_machines{state=\"hashing\"} 1\n",
                           "kestrium_curtailment_machines{state=\"alreadyOff\"} 1\n",
                           "kestrium_curtailment_machines{state=\"didNotResume\"} 0\n",
                           "kestrium_curtailment_resleeps_total 4\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  // The update replaces the earlier one under the same name: the total becomes 5, not 4 + 5 = 9.
  services_.curtailments().Update("site", CurtailPhase::kDone, CurtailCounts{.resleeps = 5});
  const std::string after = CurtailmentMetricsText(services_.curtailments().Figures());
  EXPECT_NE(after.find("kestrium_curtailment_active 0\n"), std::string::npos) << after;
  EXPECT_NE(after.find("kestrium_curtailment_resleeps_total 5\n"), std::string::npos) << after;
}

}  // namespace
}  // namespace kestrium::service

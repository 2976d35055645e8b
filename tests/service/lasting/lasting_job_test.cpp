// SPDX-License-Identifier: Apache-2.0
#include "service/lasting/lasting_job.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace kestrium::service::lasting {
namespace {

using nlohmann::json;

// Checks how a lasting job passes its state to watchers and how LastingJobs finds jobs. A test
// changes the job directly, and nothing reaches a watcher until settle runs the io_context. All
// changes made between two settles therefore arrive as one message. The first message holds the
// whole state, later ones the machines that changed along with the current counts. These states
// are the ones the jobs count, so each has a count even at zero.
const std::vector<std::string> kStates = {"queued", "running", "done"};

// A watcher collecting every message it is given, run on `io` as far as it can go.
struct Collector {
  boost::asio::io_context& io;
  std::shared_ptr<Watcher> watcher;
  std::vector<json> messages;
  bool finished = false;

  // The coroutine keeps this pointer, so a Collector must not be copied or moved while it runs.
  // The settle at the end runs it up to its first wait, so the first message is there once the
  // constructor returns.
  Collector(boost::asio::io_context& io, std::shared_ptr<LastingJob> job)
      : io(io), watcher(std::make_shared<Watcher>(std::move(job), io.get_executor())) {
    boost::asio::co_spawn(
        io,
        [this]() -> boost::asio::awaitable<void> {
          while (auto data = co_await watcher->Next()) messages.push_back(std::move(*data));
          // Reached when Next gives nothing, which happens after the job has ended or the watcher
          // has left.
          finished = true;
        },
        boost::asio::detached);
    settle();
  }
  void settle() {
    // An io_context that ran out of work is stopped, and poll would then return without running
    // anything until it is restarted.
    io.restart();
    // poll runs what is ready and does not block, so this returns while the watcher waits for the
    // next change.
    io.poll();
  }
};

// A job of its own and an io_context for its watchers.
class LastingJobTest : public ::testing::Test {
 protected:
  boost::asio::io_context io_;
  LastingJobs jobs_;
  std::shared_ptr<LastingJob> job_ = jobs_.Start("sweep", kStates, "first");
};

TEST_F(LastingJobTest, AWatcherGetsTheWholeStateThenOnlyWhatChanged) {
  job_->SetMachine("10.0.0.1", "queued");
  job_->SetMachine("10.0.0.2", "queued");
  // Details are put at the top level of the message, so "total" appears next to "phase".
  job_->SetDetails({{"total", 2}});

  Collector page(io_, job_);
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0],
            json::parse(R"({"sweep":")" + job_->id() + R"(","phase":"first","total":2,
              "counts":{"queued":2,"running":0,"done":0},
              "machines":{"10.0.0.1":{"state":"queued","reason":""},"10.0.0.2":{"state":"queued","reason":""}}})"));

  // Two changes of one machine and one of another, made in one go: one message, latest states.
  job_->SetMachine("10.0.0.1", "running");
  job_->SetMachine("10.0.0.1", "done", "all good");
  job_->SetMachine("10.0.0.2", "running");
  page.settle();
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[1]["machines"],
            json::parse(R"({"10.0.0.1":{"state":"done","reason":"all good"},"10.0.0.2":{"state":"running","reason":""}})"));
  // From 2 queued, one machine went to done and one to running; queued stays in the message as 0.
  EXPECT_EQ(page.messages[1]["counts"], json::parse(R"({"queued":0,"running":1,"done":1})"));

  // A phase change alone is a message without machines; setting the same state again is none.
  job_->SetMachine("10.0.0.2", "running");
  job_->SetPhase("second");
  page.settle();
  ASSERT_EQ(page.messages.size(), 3u);
  EXPECT_EQ(page.messages[2]["phase"], "second");
  EXPECT_TRUE(page.messages[2]["machines"].empty());
  EXPECT_FALSE(page.finished);
}

TEST_F(LastingJobTest, AWatcherAttachedLaterSeesTheSameCountsAsOneAttachedFromTheStart) {
  Collector early(io_, job_);
  // Gives i = 0 and 1 "done" and i = 2 to 4 "queued": 2 done and 3 queued.
  for (int i = 0; i < 5; ++i) job_->SetMachine("10.0.0." + std::to_string(i), i < 2 ? "done" : "queued");
  early.settle();
  Collector late(io_, job_);
  ASSERT_EQ(late.messages.size(), 1u);
  // Compares counts that followed the changes with counts sent to a newcomer; the two must not
  // drift apart.
  EXPECT_EQ(late.messages[0]["counts"], early.messages.back()["counts"]);
  EXPECT_EQ(late.messages[0]["machines"].size(), 5u);
}

TEST_F(LastingJobTest, CountsTheOwnerKeepsReplaceTheStatesAndTheirChangesAreSent) {
  job_->SetMachine("10.0.0.1", "running");
  // The machine set above would give running 1; from here on the message has only the owner's
  // counts.
  job_->SetCounts({{"tries", 1}});
  Collector page(io_, job_);
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0]["counts"], json({{"tries", 1}}));

  // The same counts again are no change; new ones are, with no machine changed.
  job_->SetCounts({{"tries", 1}});
  page.settle();
  EXPECT_EQ(page.messages.size(), 1u);
  job_->SetCounts({{"tries", 2}});
  page.settle();
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[1]["counts"], json({{"tries", 2}}));
  // With no machine changed the field is an empty object, neither null nor left out.
  EXPECT_EQ(page.messages[1]["machines"], json::object());
}

TEST_F(LastingJobTest, EndingSendsTheLastChangesThenEndsEveryWatcher) {
  Collector page(io_, job_);
  job_->SetMachine("10.0.0.1", "done");
  job_->SetPhase("over");
  // No settle comes between the changes and End, so they are still unsent when the job ends; the
  // watcher must get them before Next gives nothing.
  job_->End();
  page.settle();
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[1]["phase"], "over");
  EXPECT_EQ(page.messages[1]["machines"].size(), 1u);
  EXPECT_TRUE(page.finished);
}

TEST_F(LastingJobTest, APageThatLeavesStopsWatchingAndTheJobGoesOn) {
  Collector leaving(io_, job_);
  Collector staying(io_, job_);
  // Leaves before the change is made, so the change must not reach it: it keeps just its first
  // message.
  leaving.watcher->Leave();
  job_->SetMachine("10.0.0.1", "done");
  // Both collectors share io_, so this one settle also brings the staying one up to date.
  leaving.settle();
  EXPECT_TRUE(leaving.finished);
  EXPECT_EQ(leaving.messages.size(), 1u);
  EXPECT_FALSE(staying.finished);
  EXPECT_EQ(staying.messages.size(), 2u);
  EXPECT_EQ(jobs_.Find("sweep", job_->id()), job_);
}

TEST(LastingJob, ControlsReachTheHandlerWhileTheJobRuns) {
  LastingJobs jobs;
  auto job = jobs.Start("sweep", kStates, "first");
  std::vector<std::string> seen;
  // A control sent before there is a handler is dropped and not kept for later: "seen" never gets
  // it.
  job->Control("ignored: no handler yet");
  job->OnControl([&](std::string_view control) { seen.emplace_back(control); });
  job->Control("pause");
  job->End();
  // After End the handler is still set but no longer called.
  job->Control("resume");
  EXPECT_EQ(seen, std::vector<std::string>{"pause"});
}

TEST(LastingJobs, FindsRunningJobsByKindAndForgetsEndedOnes) {
  LastingJobs jobs;
  auto a = jobs.Start("sweep", kStates, "first");
  auto b = jobs.Start("other", kStates, "first");
  auto c = jobs.Start("sweep", kStates, "first");
  EXPECT_NE(a->id(), b->id());
  EXPECT_NE(b->id(), c->id());
  EXPECT_EQ(jobs.Find("sweep", a->id()), a);
  // The id belongs to a job of another kind, so the kind has to match as well.
  EXPECT_EQ(jobs.Find("other", a->id()), nullptr);
  EXPECT_EQ(jobs.Find("sweep", "nonsense"), nullptr);
  // Jobs come back in the order they were started, without b, which is of another kind.
  EXPECT_EQ(jobs.Running("sweep"), (std::vector<std::shared_ptr<LastingJob>>{a, c}));
  // Ending alone takes the job out of the list; the test still holds a, so the lookup fails
  // because of End and not because the object is gone.
  a->End();
  EXPECT_EQ(jobs.Find("sweep", a->id()), nullptr);
  EXPECT_EQ(jobs.Running("sweep"), (std::vector<std::shared_ptr<LastingJob>>{c}));
}

}  // namespace
}  // namespace kestrium::service::lasting

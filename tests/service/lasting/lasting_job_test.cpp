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

const std::vector<std::string> kStates = {"queued", "running", "done"};

// A watcher collecting every message it is given, run on `io` as far as it can go.
struct Collector {
  boost::asio::io_context& io;
  std::shared_ptr<Watcher> watcher;
  std::vector<json> messages;
  bool finished = false;

  Collector(boost::asio::io_context& io, std::shared_ptr<LastingJob> job)
      : io(io), watcher(std::make_shared<Watcher>(std::move(job), io.get_executor())) {
    boost::asio::co_spawn(
        io,
        [this]() -> boost::asio::awaitable<void> {
          while (auto data = co_await watcher->Next()) messages.push_back(std::move(*data));
          finished = true;
        },
        boost::asio::detached);
    settle();
  }
  void settle() {
    io.restart();
    io.poll();
  }
};

TEST(LastingJob, AWatcherGetsTheWholeStateThenOnlyWhatChanged) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto job = jobs.Start("sweep", kStates, "first");
  job->SetMachine("10.0.0.1", "queued");
  job->SetMachine("10.0.0.2", "queued");
  job->SetDetails({{"total", 2}});

  Collector page(io, job);
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0],
            json::parse(R"({"sweep":")" + job->id() + R"(","phase":"first","total":2,
              "counts":{"queued":2,"running":0,"done":0},
              "machines":{"10.0.0.1":{"state":"queued","reason":""},"10.0.0.2":{"state":"queued","reason":""}}})"));

  // Two changes of one machine and one of another, made in one go: one message, latest states.
  job->SetMachine("10.0.0.1", "running");
  job->SetMachine("10.0.0.1", "done", "all good");
  job->SetMachine("10.0.0.2", "running");
  page.settle();
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[1]["machines"],
            json::parse(R"({"10.0.0.1":{"state":"done","reason":"all good"},"10.0.0.2":{"state":"running","reason":""}})"));
  EXPECT_EQ(page.messages[1]["counts"], json::parse(R"({"queued":0,"running":1,"done":1})"));

  // A phase change alone is a message without machines; setting the same state again is none.
  job->SetMachine("10.0.0.2", "running");
  job->SetPhase("second");
  page.settle();
  ASSERT_EQ(page.messages.size(), 3u);
  EXPECT_EQ(page.messages[2]["phase"], "second");
  EXPECT_TRUE(page.messages[2]["machines"].empty());
  EXPECT_FALSE(page.finished);
}

TEST(LastingJob, AWatcherAttachedLaterSeesTheSameCountsAsOneAttachedFromTheStart) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto job = jobs.Start("sweep", kStates, "first");
  Collector early(io, job);
  for (int i = 0; i < 5; ++i) job->SetMachine("10.0.0." + std::to_string(i), i < 2 ? "done" : "queued");
  early.settle();
  Collector late(io, job);
  ASSERT_EQ(late.messages.size(), 1u);
  EXPECT_EQ(late.messages[0]["counts"], early.messages.back()["counts"]);
  EXPECT_EQ(late.messages[0]["machines"].size(), 5u);
}

TEST(LastingJob, CountsTheOwnerKeepsReplaceTheStatesAndTheirChangesAreSent) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto job = jobs.Start("sweep", kStates, "first");
  job->SetMachine("10.0.0.1", "running");
  job->SetCounts({{"tries", 1}});
  Collector page(io, job);
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0]["counts"], json({{"tries", 1}}));

  // The same counts again are no change; new ones are, with no machine changed.
  job->SetCounts({{"tries", 1}});
  page.settle();
  EXPECT_EQ(page.messages.size(), 1u);
  job->SetCounts({{"tries", 2}});
  page.settle();
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[1]["counts"], json({{"tries", 2}}));
  EXPECT_EQ(page.messages[1]["machines"], json::object());
}

TEST(LastingJob, EndingSendsTheLastChangesThenEndsEveryWatcher) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto job = jobs.Start("sweep", kStates, "first");
  Collector page(io, job);
  job->SetMachine("10.0.0.1", "done");
  job->SetPhase("over");
  job->End();
  page.settle();
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[1]["phase"], "over");
  EXPECT_EQ(page.messages[1]["machines"].size(), 1u);
  EXPECT_TRUE(page.finished);
}

TEST(LastingJob, APageThatLeavesStopsWatchingAndTheJobGoesOn) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto job = jobs.Start("sweep", kStates, "first");
  Collector leaving(io, job);
  Collector staying(io, job);
  leaving.watcher->Leave();
  job->SetMachine("10.0.0.1", "done");
  leaving.settle();
  EXPECT_TRUE(leaving.finished);
  EXPECT_EQ(leaving.messages.size(), 1u);
  EXPECT_FALSE(staying.finished);
  EXPECT_EQ(staying.messages.size(), 2u);
  EXPECT_EQ(jobs.Find("sweep", job->id()), job);
}

TEST(LastingJob, ControlsReachTheHandlerWhileTheJobRuns) {
  LastingJobs jobs;
  auto job = jobs.Start("sweep", kStates, "first");
  std::vector<std::string> seen;
  job->Control("ignored: no handler yet");
  job->OnControl([&](std::string_view control) { seen.emplace_back(control); });
  job->Control("pause");
  job->End();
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
  EXPECT_EQ(jobs.Find("other", a->id()), nullptr);
  EXPECT_EQ(jobs.Find("sweep", "nonsense"), nullptr);
  EXPECT_EQ(jobs.Running("sweep"), (std::vector<std::shared_ptr<LastingJob>>{a, c}));
  a->End();
  EXPECT_EQ(jobs.Find("sweep", a->id()), nullptr);
  EXPECT_EQ(jobs.Running("sweep"), (std::vector<std::shared_ptr<LastingJob>>{c}));
}

}  // namespace
}  // namespace kestrium::service::lasting

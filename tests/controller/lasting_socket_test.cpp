// SPDX-License-Identifier: Apache-2.0
#include "controller/ws/lasting_socket.h"

#include "common/no_throw.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <deque>

namespace kestrium::controller {
namespace {

using nlohmann::json;
using service::lasting::LastingJobs;

// A page on the other end of the socket: the messages it will send, and what it received.
class FakePage final : public http::WsConnection {
 public:
  // The timer is armed at the far end of time, so it never fires by itself. Cancelling it is the
  // one signal that wakes a Read waiting for the page to act.
  explicit FakePage(boost::asio::io_context& io) : arrival_(io, boost::asio::steady_timer::time_point::max()) {}

  // The text is queued before the cancel. A waiting Read wakes and finds it; with no Read waiting
  // the cancel has no effect, but the next Read looks at the queue before it waits, so no text is
  // lost.
  void Say(std::string text) {
    toSend_.push_back(std::move(text));
    arrival_.cancel();
  }
  void Leave() {
    left_ = true;
    arrival_.cancel();
  }

  // The end is checked before the queue, so texts still queued when the page leaves or is closed
  // are not delivered.
  boost::asio::awaitable<common::Result<http::WsMessage>> Read() override {
    for (;;) {
      if (closed_ || left_) co_return common::MakeError("gone");
      if (!toSend_.empty()) {
        http::WsMessage m{.type = http::MessageType::kText, .data = toSend_.front()};
        toSend_.pop_front();
        co_return m;
      }
      // Setting the expiry also cancels a wait already pending on this timer, so the page supports
      // one Read at a time.
      arrival_.expires_at(boost::asio::steady_timer::time_point::max());
      // The wait ends by cancellation, which is the normal wake-up here. Its error is ignored and
      // the loop looks at the flags and the queue again.
      co_await arrival_.async_wait(common::kNoThrow);
    }
  }
  // Each text must be JSON, because parse throws on anything else. The message type is not
  // recorded.
  boost::asio::awaitable<boost::system::error_code> Send(http::MessageType, std::string data) override {
    if (closed_ || left_) co_return boost::asio::error::not_connected;
    received.push_back(json::parse(data));
    co_return boost::system::error_code{};
  }
  void Close() override {
    closed_ = true;
    arrival_.cancel();
  }

  bool closed() const { return closed_; }
  std::vector<json> received;

 private:
  boost::asio::steady_timer arrival_;
  std::deque<std::string> toSend_;
  bool closed_ = false;
  bool left_ = false;
};

// poll runs whatever is ready without blocking, so a coroutine waiting on the page's timer stays
// suspended. A context that ran out of work is stopped and would run nothing more, hence the
// restart first. Afterwards io.stopped() tells whether any coroutine is still pending.
void settle(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

TEST(LastingSocket, SendsTheStateThenChangesAndPassesControlsOnUntilTheJobEnds) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto job = jobs.Start("sweep", {"queued", "done"}, "first");
  std::vector<std::string> controls;
  job->OnControl([&](std::string_view c) { controls.emplace_back(c); });
  // Set before the page is watched, so this change must show up in the first message, as a count
  // of 1 for "queued".
  job->SetMachine("10.0.0.1", "queued");

  auto page = std::make_shared<FakePage>(io);
  boost::asio::co_spawn(io, WatchLastingJob(job, page, http::MessageType::kText), boost::asio::detached);
  settle(io);
  ASSERT_EQ(page->received.size(), 1u);
  EXPECT_EQ(page->received[0]["code"], 200);
  EXPECT_EQ(page->received[0]["data"]["counts"]["queued"], 1);

  // Four texts go in and two controls come out: the one that is not JSON and the one whose control
  // is a number are dropped, and "stop" after them still arrives, so neither ends the reader.
  page->Say(R"({"control":"pause"})");
  page->Say("not json");
  page->Say(R"({"control":7})");
  page->Say(R"({"control":"stop"})");
  job->SetMachine("10.0.0.1", "done");
  settle(io);
  EXPECT_EQ(controls, (std::vector<std::string>{"pause", "stop"}));
  ASSERT_EQ(page->received.size(), 2u);
  EXPECT_EQ(page->received[1]["data"]["machines"]["10.0.0.1"]["state"], "done");

  job->End();
  settle(io);
  EXPECT_TRUE(page->closed());
  EXPECT_TRUE(io.stopped());  // the reader ended with the writer
}

TEST(LastingSocket, APageThatLeavesLeavesTheJobRunningForTheNextOne) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto job = jobs.Start("sweep", {"queued", "done"}, "first");
  auto first = std::make_shared<FakePage>(io);
  boost::asio::co_spawn(io, WatchLastingJob(job, first, http::MessageType::kText), boost::asio::detached);
  settle(io);
  // From here a pending Read fails and so does any Send, which is how the watcher learns that the
  // page is gone.
  first->Leave();
  settle(io);
  EXPECT_TRUE(first->closed());
  EXPECT_TRUE(io.stopped());

  // This change happens while no page is attached. The second page sees it in its first message,
  // so the state lives in the job and not in the socket.
  job->SetMachine("10.0.0.1", "done");
  auto second = std::make_shared<FakePage>(io);
  boost::asio::co_spawn(io, AttachLastingJob(jobs, "sweep", job->id(), second, http::MessageType::kText),
                        boost::asio::detached);
  settle(io);
  ASSERT_EQ(second->received.size(), 1u);
  EXPECT_EQ(second->received[0]["data"]["counts"]["done"], 1);
}

TEST(LastingSocket, AttachingToAnUnknownJobIsRefused) {
  boost::asio::io_context io;
  LastingJobs jobs;
  auto other = jobs.Start("other", {"queued"}, "first");
  auto page = std::make_shared<FakePage>(io);
  // The id belongs to a real job, but one started under "other". Asking for it under "sweep" must
  // fail, so the name and the id have to match together.
  boost::asio::co_spawn(io, AttachLastingJob(jobs, "sweep", other->id(), page, http::MessageType::kText),
                        boost::asio::detached);
  settle(io);
  ASSERT_EQ(page->received.size(), 1u);
  EXPECT_EQ(page->received[0], json::parse(R"({"code":500,"data":"no such job: )" + other->id() +
                                           R"(","message":"ERROR"})"));
  EXPECT_TRUE(page->closed());
}

TEST(LastingSocket, AttachIdTakesATextOrANumber) {
  struct Case {
    const char* request;
    std::optional<std::string> id;
  };
  // The text "12" and the number 12 give the same id. A negative number, null, a missing member
  // and a request that is not an object give none.
  const Case cases[] = {
      {R"({"attach":"12"})", "12"},
      {R"({"attach":12})", "12"},
      {R"({"attach":-1})", std::nullopt},
      {R"({"attach":null})", std::nullopt},
      {R"({"firmware":"1"})", std::nullopt},
      {R"(["attach"])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachId(json::parse(c.request)), c.id) << c.request;
}

}  // namespace
}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// The krx client against simulated machines: web login, form post and statistics page; SSH
// commands, their failures, and one hundred sessions at once.
#include "service/base/krx.h"

#include "support/capturing_sink.h"
#include "support/farmsim.h"
#include "support/run_coroutine.h"
#include "support/scoped_variable.h"
#include "support/wait.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::RunCoroutine;

// Exercises the two ways into a simulated krx machine, its web pages and its SSH commands, and
// checks the results against the machine's own state and the requests it recorded. A form post
// needs the client that a successful login returns, while the statistics page and the SSH commands
// are called here without an earlier login step. Most tests run one coroutine at a time to its
// end; the last one puts a hundred on a single io_context to show that they overlap.
constexpr const char* kLocate = "sudo led_ctl red off && sleep 1 && sudo led_ctl red on";
constexpr const char* kStopLocate = "sudo led_ctl red off";

// The farm has no kr5 machine, so Address(0) is the krx machine here.
class KrxFarmTest : public ::testing::Test {
 protected:
  test::FarmSim farm_{{.first = "127.1.7.1", .kr5 = 0, .krx = 1}};
  const std::string ip_ = farm_.Address(0);
  test::CapturingSink lines_;
  Services services_{lines_};
};

TEST_F(KrxFarmTest, LoginThenSettingsFormWithTheSession) {
  auto client = RunCoroutine(krxAuth(services_, "admin", ip_));
  ASSERT_TRUE(client.has_value()) << client.error().text;
  // The lists are matched by position: index 1 gives b:3333, w2.5x77 and "x". An empty password
  // must keep its place, or "x" would move to the first pool.
  const KrxForm form = {{"save_miner_pools", {"1"}},
                        {"pool_url[]", {"stratum+tcp://a:3333", "stratum+tcp://b:3333", "stratum+tcp://c:3333"}},
                        {"pool_username[]", {"w1.5x77", "w2.5x77", "w3.5x77"}},
                        {"pool_password[]", {"", "x", ""}}};
  auto posted = RunCoroutine(krxPostMultipart(*client, form, "http://" + ip_ + "/index.php/app/settings"));
  ASSERT_TRUE(posted.has_value()) << posted.error().text;

  const json machine = farm_.Machine(ip_);
  EXPECT_EQ(machine["lastRequests"]["/index.php/app/login"]["body"], "password=admin");
  EXPECT_EQ(machine["pools"][0]["url"], "stratum+tcp://a:3333");
  EXPECT_EQ(machine["pools"][1]["user"], "w2.5x77");
  EXPECT_EQ(machine["pools"][1]["pwd"], "x");
  EXPECT_EQ(machine["pools"][2]["pwd"], "");
}

TEST_F(KrxFarmTest, WebFailures) {
  auto wrong = RunCoroutine(krxAuth(services_, "admin2", ip_));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().text, "auth failed");

  // The page is read without a login: the empty session goes out as "ci_session=" and the machine
  // still answers with its statistics.
  auto stats = RunCoroutine(krxGet(services_, "http://" + ip_ + "/index.php/app/stats", ""));
  ASSERT_TRUE(stats.has_value()) << stats.error().text;
  EXPECT_EQ((*stats)["temp"], farm_.Machine(ip_)["temperature"]);
  EXPECT_EQ(farm_.Machine(ip_)["lastRequests"]["/index.php/app/stats"]["cookie"], "ci_session=");

  farm_.SetFaults(ip_, {{"html", true}});
  // The page is now HTML where JSON is expected, and only the failure is checked, not its text.
  EXPECT_FALSE(RunCoroutine(krxGet(services_, "http://" + ip_ + "/index.php/app/stats", "")).has_value());
}

TEST_F(KrxFarmTest, LocateAndStopLocateOverSSH) {
  auto locate = RunCoroutine(krxSSH(services_, ip_, kLocate));
  ASSERT_TRUE(locate.has_value()) << locate.error().text;
  // The command switches the LED off, waits a second and switches it on, so the state left behind
  // is on. Its text must also arrive unchanged.
  EXPECT_EQ(farm_.Machine(ip_)["led"], true);
  EXPECT_EQ(farm_.Machine(ip_)["lastRequests"]["ssh exec"]["body"], kLocate);

  auto stop = RunCoroutine(krxSSH(services_, ip_, kStopLocate));
  ASSERT_TRUE(stop.has_value()) << stop.error().text;
  EXPECT_EQ(farm_.Machine(ip_)["led"], false);
}

TEST_F(KrxFarmTest, SSHFailures) {
  const std::string secret = "n0t-the-r00t-pw";
  {
    // The variable holds for this block only; the calls after it log in with the usual password
    // again, which the command failure below depends on.
    test::ScopedVariable password("KESTRIUM_SSH_PASSWORD", secret);
    auto refused = RunCoroutine(krxSSH(services_, ip_, kStopLocate));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text.find("password authentication"), std::string::npos) << refused.error().text;
    // Error texts can be shown and logged, so the password in use must not be part of one.
    EXPECT_EQ(refused.error().text.find(secret), std::string::npos) << "the password leaked into the error";
  }
  // Null means that no command was ever recorded: the refused login ended the attempt before its
  // command was run.
  EXPECT_TRUE(farm_.Machine(ip_)["lastRequests"]["ssh exec"].is_null());

  farm_.SetFaults(ip_, {{"commandFails", true}});
  auto failed = RunCoroutine(krxSSH(services_, ip_, kStopLocate));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "ssh root@" + ip_ + ":22: the command exited with status 1");

  farm_.SetFaults(ip_, {{"silent", true}});
  auto silent = RunCoroutine(krxSSH(services_, ip_, kStopLocate));
  ASSERT_FALSE(silent.has_value());
  // Only the start of the text is compared, with rfind at position 0. The prefix shows that a
  // silent machine fails while connecting, not while running the command.
  EXPECT_EQ(silent.error().text.rfind("ssh root@" + ip_ + ":22: connect: ", 0), 0u) << silent.error().text;
}

TEST_F(KrxFarmTest, OneHundredSessionsRunAtOnce) {
  // Each command takes 3 s on the machine: all sessions are open together only if none waits for
  // another.
  farm_.SetFaults(ip_, {{"slowMs", 3000}});
  // Starts the peak count afresh, so it covers just the sessions opened below.
  farm_.ResetGauges();
  constexpr int kSessions = 100;
  int succeeded = 0;
  boost::asio::io_context io;
  for (int i = 0; i < kSessions; ++i) {
    // The coroutines only start to run in io.run(), which returns after the last has ended, so the
    // locals captured by reference outlive them. They share this one thread, so the counter needs
    // no lock.
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          if ((co_await krxSSH(services_, ip_, kStopLocate)).has_value()) ++succeeded;
        },
        boost::asio::detached);
  }
  io.run();
  EXPECT_EQ(succeeded, kSessions);
  // Success alone would also be reached one session after another; a peak of 100 proves that they
  // were open together.
  EXPECT_EQ(farm_.Gauges()["sshSessions"]["peak"], kSessions);
  // The machine sees each close a moment after the client has moved on.
  const bool allClosed = test::WaitUntil([&] { return farm_.Gauges()["sshSessions"]["current"] == 0; },
                                         std::chrono::seconds(5));
  EXPECT_TRUE(allClosed) << "sessions were left open: " << farm_.Gauges()["sshSessions"]["current"];
}

}  // namespace
}  // namespace kestrium::service

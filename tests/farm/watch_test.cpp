// SPDX-License-Identifier: Apache-2.0
// The watch against farmsim machines: the first scan, refreshes of the machines it knows, the
// scan again that finds a machine added since, machines going offline, and what GET /metrics
// then shows.
#include "service/watch/farm.h"
#include "service/watch/watch.h"
#include "service/watch/watch_range.h"
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/wait.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;

// The pass's summary line without its duration.
std::string passLine(const std::string& out, int pass) {
  const std::string start = "watch: pass " + std::to_string(pass) + " ";
  const std::size_t at = out.find(start);
  if (at == std::string::npos) return "";
  const std::size_t dropped = out.find(" dropped", at);
  return dropped == std::string::npos ? "" : out.substr(at, dropped + 8 - at);
}

class WatchFarmTest : public ::testing::Test {
 protected:
  // Waits for pass `pass` and gives its line.
  std::string awaitPass(int pass) {
    WaitUntil([&] { return !passLine(server_.Lines().OutText(), pass).empty(); }, 60s);
    return passLine(server_.Lines().OutText(), pass);
  }

  AppServer server_;
};

TEST_F(WatchFarmTest, ScansRefreshesFindsNewMachinesAndMarksThoseThatLeft) {
  FarmSim farm({.first = "127.1.11.1", .kr5 = 2, .krx = 2});
  farm.SetFaults("127.1.11.4", {{"offline", true}});  // a krx machine switched off at first
  const auto range = service::WatchRange("127.1.11.0/29");
  ASSERT_TRUE(range);

  boost::asio::io_context io;
  // Interval and rescan count set directly: the -every option would not go below a minute.
  service::WatchPlan plan{.addresses = *range, .every = 3s, .rescanEvery = 2};
  boost::asio::co_spawn(io, service::RunWatch(server_.Services(), std::move(plan)), boost::asio::detached);
  std::thread runner([&io] { io.run(); });

  EXPECT_EQ(awaitPass(1), "watch: pass 1 (scan) of 8 addresses: 3 up, 0 offline, 3 new, 0 dropped");
  const auto first = server_.Services().farm().Snapshot();
  farm.SetFaults("127.1.11.2", {{"offline", true}});
  farm.SetFaults("127.1.11.4", {{"offline", false}});
  // Refreshes read the known machines only: the one that came on is not among them yet.
  EXPECT_EQ(awaitPass(2), "watch: pass 2 (refresh) of 3 addresses: 2 up, 1 offline, 0 new, 0 dropped");
  EXPECT_EQ(awaitPass(3), "watch: pass 3 (refresh) of 3 addresses: 2 up, 1 offline, 0 new, 0 dropped");
  EXPECT_EQ(awaitPass(4), "watch: pass 4 (scan) of 8 addresses: 3 up, 1 offline, 1 new, 0 dropped");
  const auto fourth = server_.Services().farm().Snapshot();
  const std::string out = server_.Lines().OutText();
  const HttpResponse metrics = HttpGet(server_.Url("/metrics"));
  io.stop();
  runner.join();

  ASSERT_EQ(first->machines.size(), 3u);
  EXPECT_EQ(first->passes, 1u);
  ASSERT_EQ(fourth->machines.size(), 4u);
  EXPECT_EQ(fourth->passes, 4u);
  EXPECT_EQ(fourth->online, 3u);
  EXPECT_EQ(fourth->offline, 1u);
  EXPECT_FALSE(fourth->machines[1].up);
  EXPECT_EQ(fourth->machines[1].lastSeen, first->machines[1].lastSeen);
  EXPECT_GT(fourth->totalHashRate, 0);
  // One line per pass: nothing per address or per group.
  EXPECT_EQ(out.find("Scan from"), std::string::npos) << out;
  EXPECT_EQ(out.find("total ip num"), std::string::npos) << out;
  EXPECT_EQ(out.find("127.1.11.5  "), std::string::npos) << out;

  ASSERT_EQ(metrics.status, 200);
  const std::string& text = metrics.body;
  EXPECT_NE(text.find("kestrium_machine_up{ip=\"127.1.11.2\",model=\"KR5-S\",type=\"kr5\"} 0\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("kestrium_machine_up{ip=\"127.1.11.4\",model=\"KRX-M3\",type=\"krx\"} 1\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("kestrium_farm_machines_online 3\n"), std::string::npos);
  EXPECT_NE(text.find("kestrium_farm_machines_offline 1\n"), std::string::npos);
  EXPECT_NE(text.find("kestrium_watch_passes_total 4\n"), std::string::npos);
  EXPECT_NE(text.find("kestrium_machine_default_password{ip=\"127.1.11.1\",model=\"KR5-S\",type=\"kr5\"} 1\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
// The built program -headless, in this test program's own network namespace, against hostile
// local clients: the local-origin guard over real HTTP and WebSocket, slow and unfinished
// requests, WebSocket job requests past their bound, floods of connections beyond the
// connection bound while the API answers, and floods of requests without the token on the
// metrics listener while the token holder's scrape answers; and the program without its API.
#include "http/limits.h"
#include "robustness.h"
#include "support/build_paths.h"
#include "support/fixed_port.h"
#include "support/http_client.h"
#include "support/pipeline_flood.h"
#include "support/process.h"
#include "support/raw_connection.h"
#include "support/temporary_folder.h"
#include "support/wait.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <thread>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPort = 38762;
constexpr auto kPatience = 20s;
const std::string kOwnHost = "127.0.0.1:38762";
const std::string kWsHandshake =
    "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

bool versionAnswers() { return HttpGet(kFixedBase + "/api/v1/version").status == 200; }

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!InOwnNetwork()) GTEST_SKIP() << "needs root for a network namespace of its own";
  }

  // The program -headless with `args`, with this test program's open-file limit or the one given
  // (the child inherits the limit in force when it starts).
  void startTool(const std::vector<std::string>& args = {}, std::optional<rlim_t> fileLimit = std::nullopt) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (fileLimit) {
      rlimit child = own;
      child.rlim_cur = std::min(*fileLimit, own.rlim_max);
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &child), 0);
    }
    std::vector<std::string> all = {"-headless"};
    all.insert(all.end(), args.begin(), args.end());
    tool_.emplace(kToolExe, all, environment());
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_TRUE(WaitUntil([] { return versionAnswers(); }, kPatience)) << tool_->Stderr();
  }

  std::vector<std::string> environment() const {
    return {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=" + data_.path().string()};
  }

  void TearDown() override {
    if (tool_) {
      EXPECT_TRUE(tool_->Running()) << "the program ended: " << tool_->Stderr();
    }
  }

  // The status line of the answer to `request` on a connection of its own.
  static std::string statusOf(const std::string& request) {
    RawConnection connection(kPort);
    connection.Send(request);
    connection.ReadUntil("\r\n", kPatience);
    return connection.Received().substr(0, connection.Received().find("\r\n"));
  }

  TemporaryFolder data_;
  std::optional<ChildProcess> tool_;
};

TEST_F(ProgramTest, GuardServesTheOwnPageAndCommandLineClientsOnly) {
  startTool();
  struct Case {
    std::string label;
    std::string head;  // request line and fields, without the blank line
    std::string status;
  };
  const std::string get = "GET /api/v1/version HTTP/1.1\r\n";
  const std::string open = "GET /api/v1/open?address=http://elsewhere.example/ HTTP/1.1\r\n";
  const std::string post = "POST /api/v1/setAuthInfo HTTP/1.1\r\nContent-Length: 2\r\n";
  const std::string ws = "GET /ws/wsCIDR HTTP/1.1\r\n" + kWsHandshake;
  const std::vector<Case> cases = {
      {"command-line client", get + "Host: " + kOwnHost + "\r\n", "HTTP/1.1 200 OK"},
      {"the page", get + "Host: " + kOwnHost + "\r\nOrigin: http://" + kOwnHost + "\r\nSec-Fetch-Site: same-origin\r\n",
       "HTTP/1.1 200 OK"},
      {"the page under localhost", get + "Host: localhost:38762\r\nOrigin: http://localhost:38762\r\n", "HTTP/1.1 200 OK"},
      {"address typed in the browser", get + "Host: " + kOwnHost + "\r\nSec-Fetch-Site: none\r\n", "HTTP/1.1 200 OK"},
      {"a link on the page, older browser", get + "Host: " + kOwnHost + "\r\nReferer: http://" + kOwnHost + "/\r\n",
       "HTTP/1.1 200 OK"},
      {"a link on another site, older browser", open + "Host: " + kOwnHost + "\r\nReferer: http://evil.example/links.html\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"page on another port of this address", open + "Host: " + kOwnHost + "\r\nSec-Fetch-Site: same-site\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"cross-site page", open + "Host: " + kOwnHost + "\r\nSec-Fetch-Site: cross-site\r\n", "HTTP/1.1 403 Forbidden"},
      {"DNS rebinding", open + "Host: evil.example:38762\r\n", "HTTP/1.1 403 Forbidden"},
      {"a second Host after ours", open + "Host: " + kOwnHost + "\r\nHost: evil.example\r\n", "HTTP/1.1 400 Bad Request"},
      {"a second Host before ours", open + "Host: evil.example\r\nHost: " + kOwnHost + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"localhost Origin with the address as Host", post + "Host: " + kOwnHost + "\r\nOrigin: http://localhost:38762\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"address Origin with localhost as Host", post + "Host: localhost:38762\r\nOrigin: http://" + kOwnHost + "\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"foreign Origin", post + "Host: " + kOwnHost + "\r\nOrigin: http://evil.example\r\n", "HTTP/1.1 403 Forbidden"},
      {"WebSocket from the page", ws + "Host: " + kOwnHost + "\r\nOrigin: http://" + kOwnHost + "\r\n",
       "HTTP/1.1 101 Switching Protocols"},
      {"WebSocket from the page under localhost", ws + "Host: localhost:38762\r\nOrigin: http://localhost:38762\r\n",
       "HTTP/1.1 101 Switching Protocols"},
      {"WebSocket from a foreign page", ws + "Host: " + kOwnHost + "\r\nOrigin: http://evil.example\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"WebSocket from another port", ws + "Host: " + kOwnHost + "\r\nSec-Fetch-Site: same-site\r\n",
       "HTTP/1.1 403 Forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool isPost = c.head.starts_with("POST");
    EXPECT_EQ(statusOf(c.head + "\r\n" + (isPost ? "{}" : "")), c.status);
  }
}

TEST_F(ProgramTest, SlowAndUnfinishedRequestsLeaveTheApiAnswering) {
  startTool();
  const std::string host = "Host: " + kOwnHost + "\r\n";
  const std::vector<std::string> unfinished = {
      "",                                                // nothing at all
      "GET /api/v1/version HTTP/1.1\r\n" + host,         // head without its end
      "POST /api/v1/setAuthInfo HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n{\"username\":",
      "POST /api/v1/setAuthInfo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n10;ext=",
      "POST /api/v1/upgrade?ip=127.1.0.1 HTTP/1.1\r\n" + host +
          "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 1000000\r\n\r\n--b\r\n",
      "GET /ws/wsCIDR HTTP/1.1\r\n" + host + kWsHandshake + "\r\n\x81\xfe\x10\x00",  // message never ends
  };
  std::list<RawConnection> slow;
  for (int round = 0; round < 40; ++round) {
    for (const std::string& bytes : unfinished) {
      ASSERT_TRUE(slow.emplace_back(kPort).Connected());
      slow.back().Send(bytes);
    }
  }
  // Dripping a head one byte at a time does not hold the server either.
  RawConnection drip(kPort);
  const std::string head = "GET /api/v1/version HTTP/1.1\r\n" + host;
  for (std::size_t i = 0; i < 20; ++i) {
    drip.Send(head.substr(i, 1));
    EXPECT_TRUE(versionAnswers());
  }
  EXPECT_TRUE(versionAnswers());
  const HttpResponse post = HttpPostJson(kFixedBase + "/api/v1/setAuthInfo", R"({"username":"admin","password":"tulex"})");
  EXPECT_EQ(post.status, 200) << post.error;
}

// The resident memory of process `pid`, in bytes (0 when unreadable).
std::size_t residentBytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// How many descriptors process `pid` holds open.
std::size_t descriptors(int pid) {
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<std::size_t>(std::distance(fds, std::filesystem::directory_iterator()));
}

// The first bytes of a WebSocket job's request message: a masked text frame that declares
// `length` bytes of payload, and a little of that payload.
std::string messageStart(std::uint64_t length) {
  std::string frame = "\x81\xff";
  for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xff);
  frame += std::string("\x12\x34\x56\x78", 4) + std::string(1000, 'a');
  return frame;
}

TEST_F(ProgramTest, AJobRequestLargerThanItsBoundIsRefusedBeforeItsBody) {
  startTool();
  const std::size_t idle = residentBytes(tool_->pid());
  const std::size_t idleDescriptors = descriptors(tool_->pid());
  ASSERT_GT(idle, 0u);
  std::list<RawConnection> senders;
  for (int i = 0; i < 20; ++i) {
    RawConnection& c = senders.emplace_back(kPort);
    ASSERT_TRUE(c.Send("GET /ws/wsRefresh HTTP/1.1\r\nHost: " + kOwnHost + "\r\n" + kWsHandshake + "\r\n"));
    ASSERT_TRUE(c.ReadUntil("\r\n\r\n", kPatience));
    ASSERT_TRUE(c.Send(messageStart(http::kMaxWsMessageBytes + 1)));
  }
  // Closed long before the request message's time limit would close them, and let go of by the
  // program while the clients still hold their ends open.
  for (RawConnection& c : senders) EXPECT_TRUE(c.ReadUntilClosed(http::kWsRequestTime / 6).closed);
  EXPECT_TRUE(WaitUntil([&] { return descriptors(tool_->pid()) <= idleDescriptors; }, kPatience / 4))
      << descriptors(tool_->pid()) << " descriptors open, " << idleDescriptors << " when idle";
  EXPECT_LT(residentBytes(tool_->pid()), idle + 32 * http::kMiB);
  EXPECT_TRUE(versionAnswers());

  // The largest real request, a refresh of 65,536 addresses (empty here: every connect is refused),
  // is read and its job runs.
  nlohmann::json ips = nlohmann::json::array();
  for (int third = 0; third < 256; ++third) {
    for (int fourth = 0; fourth < 256; ++fourth) ips.push_back("127.2." + std::to_string(third) + "." + std::to_string(fourth));
  }
  const std::string request = nlohmann::json{{"ips", ips}}.dump();
  ASSERT_LT(request.size(), http::kMaxWsMessageBytes);
  WsClient refresh;
  ASSERT_EQ(refresh.Connect(kPort, "/ws/wsRefresh"), 101);
  ASSERT_TRUE(refresh.Send(http::MessageType::kText, request));
  const WsReceived first = refresh.Read();
  ASSERT_TRUE(first.ok);
  const auto message = nlohmann::json::parse(first.data);
  EXPECT_EQ(message["code"], 200);
  EXPECT_TRUE(message["data"].contains("progress")) << first.data.substr(0, 200);
}

// Floods `count` connections, every other one with a request begun and never finished; the API
// answers meanwhile and the oldest connection was closed to make room.
void floodAndCheck(std::size_t count) {
  std::list<RawConnection> flood;
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(flood.emplace_back(kPort).Connected()) << "connection " << i;
    if (i % 2 == 1) flood.back().Send("GET /api/v1/version HTTP/1.1\r\n");
  }
  EXPECT_TRUE(WaitUntil([] { return versionAnswers(); }, kPatience));
  EXPECT_TRUE(flood.front().ReadUntilClosed(kPatience).closed);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(versionAnswers()) << i;
}

TEST_F(ProgramTest, AConnectionFloodBeyondTheBoundLeavesTheApiAnswering) {
  startTool();
  floodAndCheck(http::kMaxConnections + 200);

  // Connections that had a request served and stay open for the next one make room too.
  std::list<RawConnection> kept;
  for (std::size_t i = 0; i < http::kMaxConnections + 200; ++i) {
    RawConnection& c = kept.emplace_back(kPort);
    ASSERT_TRUE(c.Send("GET /api/v1/version HTTP/1.1\r\nHost: " + kOwnHost + "\r\n\r\n"));
  }
  EXPECT_TRUE(versionAnswers());
  EXPECT_TRUE(kept.front().ReadUntilClosed(kPatience).closed);
}

// At the usual soft limit of 1,024 open files the program runs out of descriptors before it
// reaches its connection bound: an idle connection gives its descriptor back.
TEST_F(ProgramTest, AConnectionFloodAtTheUsualOpenFileLimitLeavesTheApiAnswering) {
  startTool({}, 1024);
  floodAndCheck(http::kMaxConnections + 200);
}

constexpr std::uint16_t kMetricsPort = 29464;
const std::string kMetricsUrl = "http://127.0.0.1:29464/metrics";

// The token holder's scrape, answered within a second (as Prometheus waits, with room to spare).
bool scrapeAnswers(const std::string& token) {
  return HttpSend({.url = kMetricsUrl, .headers = {"Authorization: Bearer " + token}, .timeout = 1s}).status == 200;
}

// 64 connections each send 10,000 requests without the token and read none of the answers.
TEST_F(ProgramTest, RequestsWithoutTheTokenLeaveTheScrapeAnswering) {
  const std::string token(48, 'q');
  const std::filesystem::path tokenFile = data_.path() / "metrics.token";
  std::ofstream(tokenFile) << token << "\n";
  std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  startTool({"-metrics", "127.0.0.1:29464", "-metrics-token-file", tokenFile.string()});
  ASSERT_TRUE(WaitUntil([&] { return scrapeAnswers(token); }, kPatience)) << tool_->Stderr();

  int scrapes = 0;
  int unanswered = 0;
  const auto scrape = [&] {
    ++scrapes;
    if (!scrapeAnswers(token)) ++unanswered;
  };
  {
    PipelineFlood flood(kMetricsPort, "GET / HTTP/1.1\r\n\r\n", 64, 10000, 4 * kPatience);
    while (!flood.Done()) scrape();
    EXPECT_EQ(flood.Sent(), 64u * 10000u) << flood.Connects() << " connections";
    // The flood's connections stay open, idle.
    for (int i = 0; i < 20; ++i) {
      scrape();
      std::this_thread::sleep_for(100ms);
    }
  }
  {
    // Without scrapes meanwhile, which would make room for themselves, until everything is sent.
    PipelineFlood flood(kMetricsPort, "GET / HTTP/1.1\r\n\r\n", 64, 10000, 4 * kPatience);
    ASSERT_TRUE(WaitUntil([&] { return flood.Done(); }, 4 * kPatience));
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 5; ++i) scrape();
  }
  EXPECT_EQ(unanswered, 0) << scrapes << " scrapes";
  // Refusals are logged, one line a minute for the address (two should the flood have taken
  // longer); served scrapes are not.
  const std::string out = tool_->Stdout();
  std::size_t lines = 0;
  for (std::size_t at = out.find(" refused from 127.0.0.1 since "); at != std::string::npos;
       at = out.find(" refused from 127.0.0.1 since ", at + 1)) {
    ++lines;
  }
  EXPECT_GE(lines, 1u) << out;
  EXPECT_LE(lines, 2u) << out;
  EXPECT_EQ(out.find("GET /metrics"), std::string::npos) << out;
}

TEST_F(ProgramTest, WithoutTheApiNothingListensOnTheOperatorsAddressAndOneCopyRuns) {
  tool_.emplace(kToolExe, std::vector<std::string>{"-api", "off", "-metrics", "127.0.0.1:29464"},
                environment());
  ASSERT_TRUE(WaitUntil([] { return HttpGet(kMetricsUrl).status == 200; }, kPatience)) << tool_->Stderr();
  EXPECT_NE(tool_->Stdout().find("running without its page and API"), std::string::npos) << tool_->Stdout();
  EXPECT_FALSE(RawConnection(kPort).Connected());
  const HttpResponse change = HttpPostJson(kFixedBase + "/api/v1/changePools", R"({"ips":["127.1.0.1"]})");
  EXPECT_EQ(change.status, 0) << change.body;

  // A second copy on the same data folder stops before it starts anything.
  ChildProcess second(kToolExe, {"-api", "off", "-metrics", "127.0.0.1:29465"}, environment());
  EXPECT_EQ(second.Wait(kPatience), 2);
  EXPECT_NE(second.Stderr().find("stopped at start-up: " + (data_.path() / "kestrium-tool").string() +
                                 " is in use by another copy of the program"),
            std::string::npos)
      << second.Stderr();
}

}  // namespace
}  // namespace kestrium::test

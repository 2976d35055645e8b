// The Windows program (scripts/build-windows) under Wine, against farmsim running natively: the
// same answers as the Linux program on the same farm. Runs when KESTRIUM_WINDOWS_EXE names the
// .exe (scripts/test sets it); skipped otherwise. Uses the fixed ports: run it in a network
// namespace of its own.
#include "support/farmsim.h"
#include "support/fixed_port.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/scan_session.h"
#include "support/temporary_folder.h"
#include "support/wait.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kestrium::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kWine = std::string(KESTRIUM_SOURCE_DIR) + "/scripts/windows/wine";
constexpr auto kStartLimit = 60s;  // a fresh Wine prefix is made on first use
constexpr std::uint16_t kPort = 38762;

std::string windowsExe() {
  const char* exe = std::getenv("KESTRIUM_WINDOWS_EXE");
  return exe != nullptr ? exe : "";
}

// The path as Windows programs under Wine see it: the Linux root is drive Z:.
std::string windowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

constexpr char kCtrlC[] = "\x03";

bool waitUntilServing(std::chrono::milliseconds limit) {
  return WaitUntil([] { return HttpGet(kFixedBase + "/api/v1/version").status == 200; }, limit);
}

// What a scan shows of each machine that does not change with time.
struct Seen {
  json type;
  std::set<std::string> members;
  bool operator==(const Seen&) const = default;
};

std::map<std::string, Seen> scanFarm() {
  const json request = {{"ip1", 127}, {"ip2", 1}, {"ip3", 8}, {"ip4", 1}, {"ip5", 8}, {"ip6", 100},
                        {"ipFirst", json::array()}};
  const ScanReceived received = ScanSession(kPort, "/ws/wsRangeScan", request.dump());
  std::map<std::string, Seen> seen;
  for (const auto& message : received.messages) {
    for (const auto& record : message["data"]["devices"]) {
      seen[record["ip"].get<std::string>()] = {record["type"], MemberNames(record)};
    }
  }
  return seen;
}

class WineProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (windowsExe().empty()) return;
    farm_ = std::make_unique<FarmSim>(FarmSimLayout{.first = "127.1.8.1", .kr5 = 50, .krx = 50});
  }
  static void TearDownTestSuite() { farm_.reset(); }

  void SetUp() override {
    if (windowsExe().empty()) GTEST_SKIP() << "KESTRIUM_WINDOWS_EXE is not set";
    ASSERT_TRUE(WaitForFixedPort()) << "127.0.0.1:38762 stayed taken";
    farm_->Reset();
  }

  // The Windows program -headless, started from a console (Wine's command interpreter on a
  // terminal of the test's), as an operator starts it: Ctrl+C typed there stops it.
  std::unique_ptr<ChildProcess> startWindows() {
    auto started = std::chrono::steady_clock::now();
    auto tool = std::make_unique<ChildProcess>(
        ChildProcess::OnTerminal{}, kWine, std::vector<std::string>{"cmd", "/c", windowsPath(windowsExe()), "-headless"});
    EXPECT_TRUE(waitUntilServing(kStartLimit)) << tool->Stderr();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("first answer of the Windows program under Wine: %lld ms after launch\n",
                static_cast<long long>(took.count()));
    return tool;
  }

  static inline std::unique_ptr<FarmSim> farm_;
};

TEST_F(WineProgramTest, ScansTheFarmAsTheLinuxProgramDoes) {
  std::map<std::string, Seen> linux;
  {
    ChildProcess tool(KESTRIUM_TOOL_EXE, {"-headless"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(waitUntilServing(10s)) << tool.Stderr();
    linux = scanFarm();
    tool.Signal(SIGINT);
    ASSERT_EQ(tool.Wait(10s), 0);
  }
  ASSERT_EQ(linux.size(), 100u);
  ASSERT_TRUE(WaitForFixedPort());

  auto tool = startWindows();
  EXPECT_EQ(HttpGet(kFixedBase + "/api/v1/version").body,
            R"({"code":200,"data":{"version":"V0.3.6-20220713"},"message":"OK"})");
  const auto windows = scanFarm();
  EXPECT_EQ(windows.size(), 100u);
  for (const auto& [ip, seen] : linux) {
    const auto found = windows.find(ip);
    ASSERT_NE(found, windows.end()) << ip;
    EXPECT_EQ(found->second.type, seen.type) << ip;
    EXPECT_EQ(found->second.members, seen.members) << ip;
  }
  tool->Type(kCtrlC);
  EXPECT_EQ(tool->Wait(20s), 0) << tool->Stdout();
}

TEST_F(WineProgramTest, ReceivesAnIpReportAndStreamsA64MiBUpgrade) {
  auto tool = startWindows();
  ASSERT_EQ(HttpGet(kFixedBase + "/api/v1/initIPReport").status, 200);
  const std::string report = R"({"ip":"127.1.8.7","mac":"AA:BB:CC:00:11:22"})";
  ASSERT_TRUE(WaitUntil(
      [&] {
        FarmSim::SendReport(report, 16007);
        const json answer = json::parse(HttpGet(kFixedBase + "/api/v1/ipReport").body);
        return answer["data"].is_object() && answer["data"]["ip"] == "127.1.8.7";
      },
      10s));

  std::string image(64u << 20, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  const std::string machine = farm_->Address(0);
  const HttpResponse answer = HttpSend({.method = "POST",
                                        .url = kFixedBase + "/api/v1/upgrade?ip=" + machine,
                                        .form = {{.name = "username", .value = "admin"},
                                                 {.name = "password", .value = "tulex"},
                                                 {.name = "file", .value = image, .fileName = "kr5-fw.bin"}},
                                        // Wine takes uploads in at about 2 MB/s.
                                        .timeout = 180s});
  EXPECT_EQ(answer.body, R"({"code":200,"data":null,"message":"success"})");
  EXPECT_EQ(farm_->Machine(machine)["firmware"]["size"], image.size());

  tool->Type(kCtrlC);
  EXPECT_EQ(tool->Wait(20s), 0) << tool->Stdout();
}

// Wine has no Edge: the program shows its own small window with the address, centred; closing it
// ends the program with status 0.
TEST_F(WineProgramTest, WithoutEdgeTheFallbackWindowShowsAndClosingItEndsTheProgram) {
  // A Wine server still running from a program without a display keeps a desktop without one.
  ASSERT_EQ(ChildProcess(kWine, {"wineserver", "-w"}).Wait(kStartLimit), 0);
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  XConnection x(xvfb.display());
  ASSERT_TRUE(x.ok());
  ChildProcess tool(kWine, {windowsExe()}, {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY="});
  std::optional<XWindow> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = x.FindByTitle("Kestrium Tool")).has_value(); }, kStartLimit))
      << tool.Stderr();
  EXPECT_EQ(HttpGet(kFixedBase + "/api/v1/version").status, 200);
  const WindowGeometry geometry = x.Geometry(*window);
  EXPECT_NEAR(geometry.x + geometry.width / 2, Xvfb::kScreenWidth / 2, 8);
  EXPECT_NEAR(geometry.y + geometry.height / 2, Xvfb::kScreenHeight / 2, 20);

  x.SendDeleteWindow(*window);
  EXPECT_EQ(tool.Wait(20s), 0) << tool.Stderr();
  EXPECT_NE(HttpGet(kFixedBase + "/api/v1/version").status, 200);
}

}  // namespace
}  // namespace kestrium::test

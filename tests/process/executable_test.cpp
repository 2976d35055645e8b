// SPDX-License-Identifier: Apache-2.0
// The built executable on the fixed address 127.0.0.1:38762, one test at a time.
#include "support/build_paths.h"
#include "support/fixed_port.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temporary_folder.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;


// No display for these runs: the window cannot open unless -headless is in effect. The window's
// data folder goes to a temporary folder, not the user's.
class ExecutableTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForFixedPort()) << "127.0.0.1:38762 stayed taken"; }

  std::vector<std::string> NoDisplay() const {
    return {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=" + data_.path().string()};
  }

 private:
  TemporaryFolder data_;
};

TEST_F(ExecutableTest, HeadlessServesAndStopsCleanlyOnSigterm) {
  ChildProcess tool(kToolExe, {"-headless"}, NoDisplay());
  ASSERT_TRUE(WaitUntilServing()) << tool.Stderr();

  const HttpResponse version = HttpGet(kFixedBase + "/api/v1/version");
  EXPECT_EQ(version.body, R"({"code":200,"data":{"version":"V0.3.6-20220713"},"message":"OK"})");
  EXPECT_EQ(version.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(tool.WaitForOutput(kFixedBase, 1s)) << tool.Stdout();

  // The start line comes from the date-and-time logger, with the empty build time.
  EXPECT_TRUE(std::regex_search(tool.Stderr(),
                                std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Running app built at \n)")))
      << tool.Stderr();

  tool.Signal(SIGTERM);
  EXPECT_EQ(tool.Wait(5s), 0);
}

TEST_F(ExecutableTest, SecondCopyExitsWithStatus2WhileTheFirstKeepsServing) {
  ChildProcess first(kToolExe, {"-headless"}, NoDisplay());
  ASSERT_TRUE(WaitUntilServing()) << first.Stderr();

  ChildProcess second(kToolExe, {"-headless"}, NoDisplay());
  EXPECT_EQ(second.Wait(5s), 2);
  EXPECT_NE(second.Stderr().find("ddress already in use"), std::string::npos) << second.Stderr();
  EXPECT_EQ(second.Stderr().find("Running app built at"), std::string::npos);

  EXPECT_TRUE(first.Running());
  EXPECT_EQ(HttpGet(kFixedBase + "/api/v1/version").status, 200);
}

TEST_F(ExecutableTest, RestartsRightAfterACopyQuitWithOpenConnections) {
  {
    ChildProcess first(kToolExe, {"-headless"}, NoDisplay());
    ASSERT_TRUE(WaitUntilServing()) << first.Stderr();
    // A keep-alive connection still open when the process ends is closed by the server side,
    // which leaves 127.0.0.1:38762 in TIME_WAIT.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket connection(io);
    connection.connect({boost::asio::ip::make_address_v4("127.0.0.1"), 38762});
    const std::string request = "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1:38762\r\n\r\n";
    boost::asio::write(connection, boost::asio::buffer(request));
    char reply[512];
    ASSERT_GT(connection.read_some(boost::asio::buffer(reply)), 0u);
    first.Signal(SIGTERM);
    ASSERT_EQ(first.Wait(5s), 0);
  }
  ChildProcess second(kToolExe, {"-headless"}, NoDisplay());
  EXPECT_TRUE(WaitUntilServing()) << second.Stderr();
  EXPECT_TRUE(second.Running());
}

TEST_F(ExecutableTest, WithoutADisplayTheWindowFailsWithStatus1) {
  ChildProcess tool(kToolExe, {}, NoDisplay());
  EXPECT_EQ(tool.Wait(20s), 1);
  EXPECT_TRUE(std::regex_search(tool.Stderr(), std::regex(R"(\d{2}:\d{2}:\d{2} running bootstrap failed: .+)")))
      << tool.Stderr();
}

// The window module is looked for in ../lib/kestrium-tool from the executable's own folder, as a
// package installs the two: a copy of the program laid out that way elsewhere finds the module
// beside it or names the path it missed.
TEST_F(ExecutableTest, WindowModuleIsFoundRelativeToTheExecutable) {
  TemporaryFolder prefix;
  const std::filesystem::path root = std::filesystem::canonical(prefix.path());
  std::filesystem::create_directories(root / "bin");
  const std::filesystem::path tool = root / "bin" / "kestrium-tool";
  std::filesystem::copy_file(kToolExe, tool);
  const std::filesystem::path module = root / "lib" / "kestrium-tool" / "kestrium-tool-window.so";

  {
    ChildProcess missing(tool.string(), {}, NoDisplay());
    EXPECT_EQ(missing.Wait(20s), 1);
    EXPECT_NE(missing.Stderr().find("running bootstrap failed: cannot load the window module: " + module.string()),
              std::string::npos)
        << missing.Stderr();
  }

  std::filesystem::create_directories(module.parent_path());
  std::filesystem::copy_file(kWindowModule, module);
  ChildProcess found(tool.string(), {}, NoDisplay());
  EXPECT_EQ(found.Wait(20s), 1);
  const std::string err = found.Stderr();
  EXPECT_NE(err.find("running bootstrap failed"), std::string::npos) << err;
  EXPECT_EQ(err.find("cannot load the window module"), std::string::npos) << err;
}

TEST_F(ExecutableTest, OptionsAfterAWordAreIgnored) {
  // "-headless" after a word that is not an option has no effect: the window is tried and fails.
  ChildProcess tool(kToolExe, {"word", "-headless"}, NoDisplay());
  EXPECT_EQ(tool.Wait(20s), 1);
  EXPECT_NE(tool.Stderr().find("running bootstrap failed"), std::string::npos);
}

TEST_F(ExecutableTest, UnknownOptionComplainsAndStartsAsWithoutOptions) {
  ChildProcess tool(kToolExe, {"-x", "-headless"}, NoDisplay());
  EXPECT_EQ(tool.Wait(20s), 1);
  const std::string err = tool.Stderr();
  EXPECT_NE(err.find("flag provided but not defined: -x\nUsage of " + std::string(kToolExe) + ":\n  -api on|off\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("\n  -d\tenables the debug mode\n"), std::string::npos) << err;
  EXPECT_NE(err.find("running bootstrap failed"), std::string::npos);
}

TEST_F(ExecutableTest, RouteTable) {
  ChildProcess tool(kToolExe, {"-headless"}, NoDisplay());
  ASSERT_TRUE(WaitUntilServing()) << tool.Stderr();

  struct Case {
    const char* method;
    const char* path;
    long status;
    const char* body;  // nullptr: not compared
  };
  const Case cases[] = {
      {"GET", "/api/v1/open", 200, R"({"code":200,"data":null,"message":"OK"})"},
      {"GET", "/api/v1/open?address=ftp://127.0.0.1/", 200, R"({"code":200,"data":null,"message":"OK"})"},
      {"GET", "/api/v1/Version", 404, "404 page not found"},
      {"POST", "/api/v1/version", 404, "404 page not found"},
      {"GET", "/api/v1/ipReport", 200, R"({"code":200,"data":null,"message":"OK"})"},
      {"GET", "/api/v1/ipReports", 200, R"({"code":200,"data":[],"message":"OK"})"},
      {"GET", "/api/v1/initIPReport", 200, nullptr},  // the listener may or may not hold 16007 here
      {"POST", "/api/v1/setAuthInfo", 400, nullptr},
      {"GET", "/static/dist/index.html", 404, "404 page not found"},
      {"GET", "/api/v1/nothing", 404, "404 page not found"},
      {"GET", "/", 200, nullptr},
      {"POST", "/logo.png", 200, nullptr},
  };
  for (const Case& c : cases) {
    const HttpResponse r = HttpSend({.method = c.method, .url = kFixedBase + c.path});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    if (c.body != nullptr) {
      EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
    }
  }
  EXPECT_NE(HttpGet(kFixedBase + "/").body.find("<title>Kestrium Tool</title>"), std::string::npos);
  EXPECT_EQ(HttpGet(kFixedBase + "/index.html").status, 301);
}

}  // namespace
}  // namespace kestrium::test

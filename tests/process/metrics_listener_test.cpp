// SPDX-License-Identifier: Apache-2.0
// The built executable with -metrics: the starts it refuses, each with its status and reason, and
// a taken metrics address.
#include "support/build_paths.h"
#include "support/fixed_port.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temporary_folder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;


// Starts the program with different metrics options and judges it by exit status and output.
// Refused options must end it with status 3 and a taken address with status 2, while an accepted
// set must serve the fixed address and the metrics address together. Each test first waits for the
// fixed port to be free, since a copy still holding it would change the outcome. Token files live
// in the fixture's temporary folder.
class MetricsStart : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForFixedPort()) << "127.0.0.1:38762 stayed taken"; }

  std::string tokenFile(const std::string& name, const std::string& token, fs::perms perms) {
    const fs::path file = folder_.path() / name;
    // The stream is a temporary that closes at the end of this statement, so the token is on file
    // before the permissions change, even when those leave the owner no right to write.
    std::ofstream(file) << token << "\n";
    fs::permissions(file, perms);
    return file.string();
  }

  TemporaryFolder folder_;
};

TEST_F(MetricsStart, RefusesAnUnsafeListenerBeforeServing) {
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const std::string token(40, 'z');
  const std::string shared = tokenFile("shared", token, ownerOnly | fs::perms::others_read);
  const std::string writable = tokenFile("writable", token, ownerOnly | fs::perms::group_write);
  // 31 characters, one below the minimum of 32. The newline brings the file to 32 bytes, so the
  // refusal also shows that the line end is not counted.
  const std::string shortToken = tokenFile("short", token.substr(0, 31), ownerOnly);
  const fs::path link = folder_.path() / "link";
  // The target would be accepted by itself, so only the link can be the reason for the refusal.
  fs::create_symlink(tokenFile("good", token, ownerOnly), link);
  const struct Case {
    std::vector<std::string> args;
    // Searched for as a part of the error output, so a row may give just the telling words.
    std::string reason;
  } cases[] = {
      {{"-metrics", "0.0.0.0:29464"}, "is not a loopback address: give -metrics-token-file PATH as well"},
      {{"-metrics", "192.168.254.254:29464"}, "is not a loopback address"},
      {{"-metrics", "127.0.0.1:29464", "-metrics-token-file", shared}, "readable by other users"},
      {{"-metrics", "127.0.0.1:29464", "-metrics-token-file", writable}, "writable by other users"},
      {{"-metrics", "127.0.0.1:29464", "-metrics-token-file", shortToken}, "at least 32 characters"},
      {{"-metrics", "127.0.0.1:29464", "-metrics-token-file", link.string()}, "symbolic link"},
      {{"-metrics", "127.0.0.1:29464", "-metrics-token-file", (folder_.path() / "none").string()}, "cannot open"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess tool(kToolExe, args);
    EXPECT_EQ(tool.Wait(10s), 3) << c.reason;
    EXPECT_NE(tool.Stderr().find("kestrium-tool stopped at start-up: "), std::string::npos) << tool.Stderr();
    EXPECT_NE(tool.Stderr().find(c.reason), std::string::npos) << tool.Stderr();
    // The program prints "serving" once it listens, so its absence shows that the start ended
    // before that.
    EXPECT_EQ(tool.Stdout().find("serving"), std::string::npos) << tool.Stdout();
  }
}

TEST_F(MetricsStart, ATokenFileWithoutTheListenerIsABadOptionThatStops) {
  // The token file is acceptable in itself, with 40 characters and access for the owner alone, so
  // the missing -metrics is the only thing to complain about.
  ChildProcess tool(kToolExe, {"-headless", "-metrics-token-file",
                            tokenFile("token", std::string(40, 'z'), fs::perms::owner_read)});
  EXPECT_EQ(tool.Wait(10s), 3);
  EXPECT_TRUE(tool.Stderr().starts_with("flag -metrics-token-file needs -metrics ADDRESS:PORT")) << tool.Stderr();
  EXPECT_NE(tool.Stderr().find("Usage of "), std::string::npos) << tool.Stderr();
  EXPECT_EQ(tool.Stdout().find("serving"), std::string::npos) << tool.Stdout();
}

TEST_F(MetricsStart, ATakenMetricsAddressEndsWithStatus2) {
  boost::asio::io_context io;
  // This constructor opens, binds and listens at once; port 0 lets the system choose, and the
  // acceptor holds the port until the test ends.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string at = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  ChildProcess tool(kToolExe, {"-headless", "-metrics", at});
  EXPECT_EQ(tool.Wait(10s), 2);
  EXPECT_NE(tool.Stderr().find("Address already in use"), std::string::npos) << tool.Stderr();
  EXPECT_NE(tool.Stderr().find("stopped at start-up: cannot listen on the metrics address " + at), std::string::npos)
      << tool.Stderr();
}

// The metrics port lies below Linux's range of local ports for outgoing connections, so that no
// client connection of another test can be holding it.
TEST_F(MetricsStart, ServesBothAddressesWithATokenFile) {
  const std::string token(48, 'q');
  ChildProcess tool(kToolExe, {"-headless", "-metrics", "127.0.0.1:29464", "-metrics-token-file",
                            tokenFile("token", token, fs::perms::owner_read)});
  ASSERT_TRUE(tool.WaitForOutput("serving", 10s)) << tool.Stderr();
  EXPECT_EQ(HttpGet("http://127.0.0.1:29464/metrics", {"Authorization: Bearer " + token}).status, 200);
  // With a token file the metrics address demands the token even on loopback, while the fixed
  // address below answers without one.
  EXPECT_EQ(HttpGet("http://127.0.0.1:29464/metrics").status, 401);
  EXPECT_EQ(HttpGet(kFixedBase + "/metrics").status, 200);
}

}  // namespace
}  // namespace kestrium::test

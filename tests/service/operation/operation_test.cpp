// SPDX-License-Identifier: Apache-2.0
#include "service/operation/operation.h"

#include "support/capturing_sink.h"
#include "support/fake_kr5.h"
#include "support/local_server.h"
#include "support/run_coroutine.h"

#include <gtest/gtest.h>

namespace kestrium::service {
namespace {

using test::FakeKr5;
using test::ReceivedRequest;
using test::LocalServer;
using test::RunCoroutine;

using Kr5Operation = awaitable<bool> (*)(const Services&, std::string);

// Sends real requests from the kr5 operations to a fake machine behind a local TLS server, then
// reads what the machine received. An operation logs in first and then posts its command with the
// token from the login, so a success is exactly two requests in that order. The operations share
// one signature, which lets a table drive them all. Their result is a plain bool: a failure at the
// login, at the command or in connecting comes back as false.
TEST(Kr5OperationTest, OneLoginThenTheCommandWithItsExactBody) {
  struct Case {
    const char* name;
    Kr5Operation operation;
    std::string path;
    std::string body;
  };
  // Sleep and wake up share path and mode and differ only in the mask, "0x0" against "0xf". Bodies
  // are compared as text, so the spaces count too.
  const std::vector<Case> cases = {
      {"sleep", Kr5Sleep, "/api/v1/cgminer/setWorkMode", R"({ "mode": "0", "mask": "0x0" })"},
      {"wake up", Kr5WakeUp, "/api/v1/cgminer/setWorkMode", R"({ "mode": "0", "mask": "0xf" })"},
      {"reboot", Kr5Reboot, "/api/v1/cgminer/reboot", ""},
      {"locate", Kr5Locate, "/api/v1/systemInfo/setRedLedStatus", R"({ "status": "1" })"},
      {"stop locate", Kr5StopLocate, "/api/v1/systemInfo/setRedLedStatus", R"({ "status": "0" })"},
  };
  test::CapturingSink lines;
  const Services services(lines);
  for (const auto& c : cases) {
    // A new machine for each case, so that Received holds the requests of that one operation.
    FakeKr5 machine;
    LocalServer server(machine.Serve(), LocalServer::Kind::kLegacyTls);
    EXPECT_TRUE(RunCoroutine(c.operation(services, server.Address()))) << c.name;
    const auto received = machine.Received();
    // Stops the test here when a request is missing, because both entries are read by index below.
    ASSERT_EQ(received.size(), 2u) << c.name;
    EXPECT_EQ(received[0].target, "/api/v1/auth/login") << c.name;
    const ReceivedRequest& command = received[1];
    EXPECT_EQ(command.method, "POST") << c.name;
    EXPECT_EQ(command.target, c.path) << c.name;
    EXPECT_EQ(command.body, c.body) << c.name;
    EXPECT_EQ(command.Header("Content-Type"), "application/json") << c.name;
    EXPECT_EQ(command.Header("Authorization"), "Bearer tok") << c.name;
  }
}

TEST(Kr5OperationTest, AnyFailureIsAFailure) {
  struct Case {
    std::string loginReply;
    std::string commandReply;
    std::size_t requests;
  };
  // The number of requests shows where it stopped. A refused login, or one with code 200 but no
  // accessToken, ends after 1, so the command is never sent. An error code or a reply that is not
  // JSON comes after the command, so 2.
  const std::vector<Case> cases = {
      {R"({"code":403,"message":"username or password error"})", R"({"code":200})", 1},
      {R"({"code":200,"data":{"expiresIn":86400}})", R"({"code":200})", 1},
      {R"({"code":200,"data":{"accessToken":"tok"}})", R"({"code":500,"message":"command failed"})", 2},
      {R"({"code":200,"data":{"accessToken":"tok"}})", "<html>maintenance</html>", 2},
  };
  test::CapturingSink lines;
  const Services services(lines);
  for (const auto& c : cases) {
    FakeKr5 machine;
    machine.loginReply = c.loginReply;
    machine.reply = c.commandReply;
    LocalServer server(machine.Serve(), LocalServer::Kind::kTls);
    EXPECT_FALSE(RunCoroutine(Kr5Reboot(services, server.Address())))
        << c.loginReply << " " << c.commandReply;
    EXPECT_EQ(machine.Received().size(), c.requests) << c.loginReply << " " << c.commandReply;
  }
  // Nothing listens on this port, so the connection itself fails; that too must give false and not
  // an exception.
  const std::string nobody = "127.0.0.1:" + std::to_string(test::UnusedPort());
  EXPECT_FALSE(RunCoroutine(Kr5Locate(services, nobody)));
}

}  // namespace
}  // namespace kestrium::service

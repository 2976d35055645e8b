// SPDX-License-Identifier: Apache-2.0
#include "service/base/kr5.h"

#include "common/settings.h"
#include "controller/miner/kr5_controller.h"

#include "support/capturing_sink.h"
#include "support/fake_kr5.h"
#include "support/local_server.h"
#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::Connection;
using test::FakeKr5;
using test::ReceivedRequest;
using test::LocalServer;
using test::RunCoroutine;

// Kr5Body writes the fields in the order given, with fixed spaces, so the comparison is byte for
// byte. Quotes, backslashes and control characters are escaped, while non-ASCII letters and the
// characters <, /, > and & stay as they are.
TEST(Kr5BodyTest, LayoutAndEscaping) {
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"admin", "tulex"}, R"({ "username": "admin", "password": "tulex" })"},
      {{"ad\"min", "pa\\ss"}, R"({ "username": "ad\"min", "password": "pa\\ss" })"},
      {{"", "tab\there\nnl"}, R"({ "username": "", "password": "tab\there\nnl" })"},
      {{"\x01", "é</>&"}, R"({ "username": "\u0001", "password": "é</>&" })"},
  };
  for (const auto& [credentials, body] : cases) {
    EXPECT_EQ(Kr5Body({{"username", credentials.first}, {"password", credentials.second}}), body);
    // The exact text above could match and still be bad JSON if the expectation were wrong, so the
    // body is parsed as well.
    EXPECT_TRUE(json::parse(body).is_object());
  }
  // Values are written as JSON strings even when they look like numbers: mode 0 goes out as "0".
  EXPECT_EQ(Kr5Body({{"mode", "0"}, {"mask", "0xf"}}), R"({ "mode": "0", "mask": "0xf" })");
}

// The sink is declared before the services because members are built in that order and services_
// is initialised from lines_. Each test gets a fresh fixture, so credentials stored by one test
// are not seen by the next.
class Kr5ClientTest : public ::testing::Test {
 protected:
  test::CapturingSink lines_;
  Services services_{lines_};
};

// Success hangs on the "code" member of the body and not on the HTTP status: a 500 reply with code
// 200 succeeds, a 200 reply with code 401 fails. The code may be the number 200, 200.0 or the
// string "200".
TEST_F(Kr5ClientTest, ReplyBodyDecidesSuccess) {
  struct Case {
    int status;
    std::string body;
    std::optional<json> data;  // nullopt: an error with `error`
    // Left empty where only the presence of some error text is checked, as for bodies that are no
    // JSON object.
    std::string error;
  };
  // A success without "data" yields null instead of an error. A failure without "message" reads
  // "<nil>", and a message that is a number is turned into its text, so 7 gives "7". The body null
  // behaves like an object with neither code nor message.
  const std::vector<Case> cases = {
      {200, R"({"code": "200", "data": 5})", json(5), ""},
      {500, R"({"code": 200, "data": {}})", json::object(), ""},
      {200, R"({"code": 200.0, "data": [1]})", json::array({1}), ""},
      {200, R"({"code": 200})", json(nullptr), ""},
      {200, R"({"code": 401, "message": "Unauthorized"})", std::nullopt, "Unauthorized"},
      {200, R"({"code": 401})", std::nullopt, "<nil>"},
      {200, R"({"code": 500, "message": 7})", std::nullopt, "7"},
      {200, "null", std::nullopt, "<nil>"},
      {200, "<html><body>login</body></html>", std::nullopt, ""},
      {200, "[]", std::nullopt, ""},
      {200, "", std::nullopt, ""},
  };
  for (const auto& expected : cases) {
    FakeKr5 machine;
    machine.status = expected.status;
    machine.reply = expected.body;
    LocalServer server(machine.Serve());
    auto data = RunCoroutine(ServiceKr5(services_).kr5Get("http://" + server.Address() + "/api/v1/x", "t"));
    if (expected.data) {
      ASSERT_TRUE(data.has_value()) << expected.body << ": " << data.error().text;
      EXPECT_EQ(*data, *expected.data) << expected.body;
    } else {
      ASSERT_FALSE(data.has_value()) << expected.body;
      if (expected.error.empty()) {
        EXPECT_FALSE(data.error().text.empty()) << expected.body;  // the decoder's own text
      } else {
        EXPECT_EQ(data.error().text, expected.error) << expected.body;
      }
    }
  }
}

TEST_F(Kr5ClientTest, PostAndGetHeaders) {
  FakeKr5 machine;
  LocalServer server(machine.Serve());
  const std::string url = "http://" + server.Address() + "/api/v1/cgminer/reboot";

  // An empty body is still sent as a POST with the JSON content type.
  ASSERT_TRUE(RunCoroutine(ServiceKr5(services_).kr5Post(url, "tok", "")).has_value());
  // Kept as a copy, since the GET below becomes the machine's last request.
  const ReceivedRequest post = machine.Last();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.Header("Content-Type"), "application/json");
  EXPECT_EQ(post.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(post.body, "");

  ASSERT_TRUE(RunCoroutine(ServiceKr5(services_).kr5Get(url, "")).has_value());
  const ReceivedRequest get = machine.Last();
  EXPECT_EQ(get.method, "GET");
  EXPECT_FALSE(get.Header("Content-Type").has_value());
  // An empty token does not drop the header: the scheme and its space are still sent.
  EXPECT_EQ(get.Header("Authorization"), "Bearer ");
}

// auth takes a bare host and port and speaks TLS by itself. It must accept the local server's
// certificate in both TLS kinds, or the login would never reach the machine.
TEST_F(Kr5ClientTest, LoginOverTlsWithSelfSignedCertificates) {
  for (const auto kind : {LocalServer::Kind::kTls, LocalServer::Kind::kLegacyTls}) {
    FakeKr5 machine;
    LocalServer server(machine.Serve(), kind);
    auto token = RunCoroutine(ServiceKr5(services_).auth(server.Address()));
    ASSERT_TRUE(token.has_value()) << token.error().text;
    EXPECT_EQ(*token, "tok");
    const ReceivedRequest login = machine.Last();
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/api/v1/auth/login");
    // There is no token yet at login, so the header carries the scheme alone.
    EXPECT_EQ(login.Header("Authorization"), "Bearer ");
    // Nothing was stored in the settings, so this is the pair the service falls back to.
    EXPECT_EQ(login.body, R"({ "username": "admin", "password": "tulex" })");
  }
}

TEST_F(Kr5ClientTest, ServiceLoginReadsTheSettingsControllerLoginTheCallersCredentials) {
  FakeKr5 machine;
  LocalServer server(machine.Serve(), LocalServer::Kind::kTls);
  // One client serves both logins below. The second login sends the pair stored after the first,
  // which shows that the credentials are read at each auth and not when the client is made.
  const Kr5Client service = ServiceKr5(services_);

  services_.settings().StoreCredentials({"op", "pa\"ss"});
  ASSERT_TRUE(RunCoroutine(service.auth(server.Address())).has_value());
  EXPECT_EQ(machine.Last().body, R"({ "username": "op", "password": "pa\"ss" })");

  services_.settings().StoreCredentials({"second", "pair"});
  ASSERT_TRUE(RunCoroutine(service.auth(server.Address())).has_value());
  EXPECT_EQ(machine.Last().body, R"({ "username": "second", "password": "pair" })");

  // The settings still hold "second" and "pair" here. With kOwnOnly the controller's client must
  // send the caller's pair instead, escaped like any other.
  ASSERT_TRUE(RunCoroutine(controller::ControllerKr5(services_, "root", "x\\y", controller::PairsTried::kOwnOnly).auth(server.Address())).has_value());
  EXPECT_EQ(machine.Last().body, R"({ "username": "root", "password": "x\\y" })");
}

TEST_F(Kr5ClientTest, LoginFailures) {
  // Data that is missing or no object reads as a wrong login, although the code is 200. Data that
  // is an object but has no string in accessToken, such as the number 5, gets the message about
  // the missing token.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"code":401,"message":"invalid password"})", "invalid password"},
      {R"({"code":200,"data":"ok"})", "wrong username or password"},
      {R"({"code":200})", "wrong username or password"},
      {R"({"code":200,"data":{}})", "login failed: the reply carries no access token"},
      {R"({"code":200,"data":{"accessToken":5}})", "login failed: the reply carries no access token"},
  };
  for (const auto& [reply, error] : cases) {
    FakeKr5 machine;
    machine.loginReply = reply;
    LocalServer server(machine.Serve(), LocalServer::Kind::kTls);
    auto token = RunCoroutine(ServiceKr5(services_).auth(server.Address()));
    ASSERT_FALSE(token.has_value()) << reply;
    EXPECT_EQ(token.error().text, error) << reply;
  }
}

TEST_F(Kr5ClientTest, ANextPairOnlyAfterTheMachineRefusedTheOneBefore) {
  // The machine answers the login of today's pair with the case's reply, and takes the list's pair.
  struct Case {
    std::string reply;
    bool nextTried;
  };
  // Only a reply whose code is a refusal, here 403 or "401", moves the login on to the listed
  // pair. A success code without a usable token, a page that is no JSON and an empty body all end
  // the login, since none of them says the pair was refused.
  const std::vector<Case> cases = {
      {R"({"code":403,"message":"username or password error"})", true},
      {R"({"code":"401"})", true},
      {R"({"code":200,"data":"ok"})", false},
      {R"({"code":200,"data":{}})", false},
      {"<html><body>maintenance</body></html>", false},
      {"", false},
  };
  // Both pairs share the user name, so the password alone tells the handler which one a request
  // carries.
  services_.settings().StoreCredentials({"admin", "today"});
  services_.settings().StoreCredentialList({{"admin", "listed"}});
  for (const Case& c : cases) {
    // The mutex and the list are declared before the server because its handler refers to them,
    // and locals are destroyed in reverse order. The lock is needed since the handler fills the
    // list while the test runs.
    std::mutex mutex;
    std::vector<std::string> bodies;
    LocalServer server(
        [&](Connection& connection) {
          // One connection may carry several requests, so the handler keeps reading until no
          // further request comes.
          while (auto request = connection.ReadHttpRequest()) {
            {
              std::lock_guard lock(mutex);
              bodies.push_back(request->body);
            }
            const bool today = request->body.find("\"today\"") != std::string::npos;
            connection.WriteHttpResponse(200, {}, today ? c.reply : R"({"code":200,"data":{"accessToken":"t2"}})");
          }
        },
        LocalServer::Kind::kTls);
    auto token = RunCoroutine(ServiceKr5(services_).auth(server.Address()));
    EXPECT_EQ(token.has_value(), c.nextTried) << c.reply;
    std::lock_guard lock(mutex);
    // The count shows more than the token does: where no next pair is due, the machine must have
    // seen a single login and not a second one that failed.
    EXPECT_EQ(bodies.size(), c.nextTried ? 2u : 1u) << c.reply;
  }
}

TEST_F(Kr5ClientTest, TransportErrorsPassUnchanged) {
  // Nothing listens on this port, so the connection is refused at once. The login must hand on the
  // transport's text as it is, with the method and the full https URL, and not turn it into a
  // message about credentials.
  const std::string address = "127.0.0.1:" + std::to_string(test::UnusedPort());
  auto token = RunCoroutine(ServiceKr5(services_).auth(address));
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().text, "Post \"https://" + address + "/api/v1/auth/login\": connect: Connection refused");
}

}  // namespace
}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "service/base/krx.h"

#include "support/capturing_sink.h"
#include "support/local_server.h"
#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::Connection;
using test::ReceivedRequest;
using test::LocalServer;
using test::RunCoroutine;

// A krx web interface: the password "right" logs in through a redirect that sets the session.
struct FakeKrx {
  // Sent for any target the handler does not name, so the tests can ask for a stats page without a
  // branch of its own.
  std::string statsReply = R"({"temp":61.5})";
  // An error status by default, so the form test also shows that a POST is not judged by its HTTP
  // status.
  int settingsStatus = 404;

  // Guards `received`, which the handler fills while the test may be reading it.
  std::mutex mutex;
  std::vector<ReceivedRequest> received;

  // The handler keeps a pointer to this object, so a test must declare the machine before the
  // server that uses it.
  LocalServer::Serve Serve() {
    return [this](Connection& connection) {
      while (auto request = connection.ReadHttpRequest()) {
        {
          std::lock_guard lock(mutex);
          received.push_back(*request);
        }
        if (request->target == "/index.php/app/login") {
          // The login form is URL-encoded: the password "right pass&=%" has its space sent as +
          // and its last three characters as %26, %3D and %25. Left as they are, & and = would be
          // read as form separators.
          if (request->body == "password=right+pass%26%3D%25") {
            connection.WriteHttpResponse(302, {"Set-Cookie: ci_session=s3ss; path=/", "Location: /index.php/app/home"},
                                         "");
          } else {
            // A wrong password also gets status 200, the same as the dashboard after the redirect,
            // so the status of the final page cannot tell the two apart.
            connection.WriteHttpResponse(200, {}, "<html class=\"login\">");
          }
        } else if (request->target == "/index.php/app/home") {
          connection.WriteHttpResponse(200, {}, "<!DOCTYPE html>\n<html class=\"dashboard\"><body></body></html>");
        } else if (request->target == "/index.php/app/settings") {
          connection.WriteHttpResponse(settingsStatus, {}, "<html>not found</html>");
        } else {
          connection.WriteHttpResponse(200, {}, statsReply);
        }
      }
    };
  }
  // Returns a copy made under the lock, so the caller can look through it while the server goes
  // on.
  std::vector<ReceivedRequest> Received() {
    std::lock_guard lock(mutex);
    return received;
  }
};

class KrxClientTest : public ::testing::Test {
 protected:
  test::CapturingSink lines_;
  Services services_{lines_};
};

// Follows one session over three requests: the login POST, the GET that follows the redirect, and
// the form POST. The cookie set by the 302 must already be on the second request and still be on
// the third.
TEST_F(KrxClientTest, LoginThroughRedirectThenFormPostCarriesTheSession) {
  FakeKrx machine;
  LocalServer server(machine.Serve());
  auto client = RunCoroutine(krxAuth(services_, "right pass&=%", server.Address()));
  ASSERT_TRUE(client.has_value()) << client.error().text;

  // The names are deliberately out of order. The body below has them sorted, with the values of
  // each name in the order given here.
  const KrxForm form = {{"save_miner_pools", {"1"}}, {"pool_url[]", {"u1", "u2", "u3"}}, {"pool_password[]", {"", "", ""}}};
  auto posted = RunCoroutine(krxPostMultipart(*client, form, "http://" + server.Address() + "/index.php/app/settings"));
  ASSERT_TRUE(posted.has_value()) << posted.error().text;  // a 404 reply still counts

  const auto received = machine.Received();
  // An assertion that stops the test, because the lines below index all three requests.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(received[1].method, "GET");
  EXPECT_EQ(received[1].Header("Cookie"), "ci_session=s3ss");
  const ReceivedRequest& settings = received[2];
  EXPECT_EQ(settings.method, "POST");
  EXPECT_EQ(settings.Header("Cookie"), "ci_session=s3ss");
  std::smatch match;
  // Held in a named string because the match results point into it and are read after the call.
  const std::string contentType = settings.Header("Content-Type").value_or("");
  ASSERT_TRUE(std::regex_match(contentType, match, std::regex("multipart/form-data; boundary=([0-9a-f]{60})")))
      << contentType;
  // The boundary is taken from the header, as its 60 hex digits are not known in advance. The same
  // value must separate the parts of the body.
  const std::string b = match[1];
  const auto part = [&b](const std::string& name, const std::string& value) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  // Each value becomes its own part, empty ones included, so the three passwords stay lined up
  // with the three URLs. The last boundary has two extra dashes, which mark the end of the form.
  EXPECT_EQ(settings.body, part("pool_password[]", "") + part("pool_password[]", "") + part("pool_password[]", "") +
                               part("pool_url[]", "u1") + part("pool_url[]", "u2") + part("pool_url[]", "u3") +
                               part("save_miner_pools", "1") + "--" + b + "--\r\n");
}

TEST_F(KrxClientTest, LoginFailures) {
  FakeKrx machine;
  LocalServer server(machine.Serve());
  auto wrong = RunCoroutine(krxAuth(services_, "wrong", server.Address()));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().text, "auth failed");

  // An unused port gives a refused connection, whose text must come through unchanged and not as
  // "auth failed".
  const std::string address = "127.0.0.1:" + std::to_string(test::UnusedPort());
  auto refused = RunCoroutine(krxAuth(services_, "right", address));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Post \"http://" + address + "/index.php/app/login\": connect: Connection refused");
}

// krxGet makes a single request and no login of its own. A reply of null counts as an empty
// object, while a page of HTML or an array is an error.
TEST_F(KrxClientTest, GetSendsTheSessionAndDecodesOneObject) {
  const std::vector<std::pair<std::string, std::optional<json>>> cases = {
      {R"({"temp":61.5})", json{{"temp", 61.5}}},
      {"null", json::object()},
      {"<html class=\"login\"></html>", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& [reply, expected] : cases) {
    FakeKrx machine;
    machine.statsReply = reply;
    LocalServer server(machine.Serve());
    auto page = RunCoroutine(krxGet(services_, "http://" + server.Address() + "/index.php/app/stats", ""));
    EXPECT_EQ(page.has_value(), expected.has_value()) << reply;
    if (page && expected) {
      EXPECT_EQ(*page, *expected);
    }
    ASSERT_EQ(machine.Received().size(), 1u);
    // With an empty session the cookie is still sent, with nothing after the equals sign.
    EXPECT_EQ(machine.Received()[0].Header("Cookie"), "ci_session=");
  }
}

}  // namespace
}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// What each listener of the program asks of a request before its route, in which order, and which
// refusals end the connection: requests sent raw, each followed on the same connection by one the
// listener serves, to see whether the connection outlived the first answer.
#include "main/routes.h"
#include "support/capturing_sink.h"
#include "support/http_client.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kestrium::main {
namespace {

// Runs three listeners, the operator's and two for metrics, and checks how their policies answer
// requests that are wrong in one or more ways. Each case is a raw request with a known-good one
// appended, sent together on one connection. The first status line shows which check refused the
// request, and a second answer shows that the connection stayed open. A last test looks at the
// lines that the metrics policy logs.
const std::string kToken(40, 'k');

// The lambda captures nothing, so the coroutine does not depend on how long the lambda lives. The
// co_return is what makes it a coroutine, as nothing in it is awaited.
http::Handler answered() {
  return [](http::Context& c) -> http::awaitable<void> {
    c.Text(200, "served", "text/plain");
    co_return;
  };
}

enum class Listener { kOperator, kMetricsWithToken, kMetricsOnLoopback };

struct Case {
  // Also becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  Listener listener;
  std::string request;  // "{host}" stands for the listener's own address
  std::string status;   // the first answer's status line
  bool ended;           // the connection ended with the first answer
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Fills in the address late, because the cases are written down before a server exists. The search
// goes on from the inserted text, so it ends as long as host does not itself contain "{host}"; 6
// is the length of that marker.
std::string withHost(std::string text, const std::string& host) {
  for (std::size_t at = text.find("{host}"); at != std::string::npos; at = text.find("{host}", at)) {
    text.replace(at, 6, host);
  }
  return text;
}

// Starts the three listeners for each test, whichever one it uses. lines_ comes first because the
// two metrics policies are given it, so it must be built before them and destroyed after them.
class Listeners : public testing::Test {
 protected:
  test::CapturingSink lines_;
  test::TestServer operator_{[](http::Engine& engine) {
                               engine.Group("/api/v1/").Get("version", answered()).Post("setAuthInfo", answered());
                             },
                             {}, [](const http::Engine&) { return OperatorPolicy(); }};
  test::TestServer withToken_{[](http::Engine& engine) { engine.Group("/").Get("metrics", answered()); }, {},
                              [this](const http::Engine& engine) {
                                // The policy is given the router besides the token.
                                return MetricsPolicy(engine.router(), {.bearerToken = kToken}, lines_);
                              }};
  // Has the same route but no token in its options, which selects the loopback rules.
  test::TestServer onLoopback_{[](http::Engine& engine) { engine.Group("/").Get("metrics", answered()); }, {},
                               [this](const http::Engine& engine) { return MetricsPolicy(engine.router(), {}, lines_); }};
};

// Adds the parameter on top of the plain fixture, so that a test without cases can use the same
// servers.
class ListenerChains : public Listeners, public testing::WithParamInterface<Case> {};

TEST_P(ListenerChains, AnswersAndKeepsOrEndsTheConnection) {
  const Case& c = GetParam();
  const test::TestServer& server = c.listener == Listener::kOperator           ? operator_
                                   : c.listener == Listener::kMetricsWithToken ? withToken_
                                                                               : onLoopback_;
  // The follow-up request must be one this listener serves, token included. Otherwise a refusal of
  // it would look like an ended connection.
  const std::string served = c.listener == Listener::kOperator ? "GET /api/v1/version HTTP/1.1\r\n"
                                                                : "GET /metrics HTTP/1.1\r\n";
  const std::string token = c.listener == Listener::kMetricsWithToken ? "Authorization: Bearer " + kToken + "\r\n" : "";
  // Asks for the connection to close after the second answer, so the exchange comes to an end when
  // the first one left it open.
  const std::string next = served + "Host: {host}\r\n" + token + "Connection: close\r\n\r\n";
  const std::string answers = test::RawExchange(server.Port(), withHost(c.request + next, server.HostPort()));
  // The line break is part of the comparison, so the whole status line has to match.
  EXPECT_TRUE(answers.starts_with(c.status + "\r\n")) << answers;
  // The search starts at 1 to skip a 200 in the first answer, which stands at position 0. A later
  // one can come from the follow-up request, so finding none means the connection ended.
  const bool ended = answers.find("HTTP/1.1 200 OK", 1) == std::string::npos;
  EXPECT_EQ(ended, c.ended) << answers;
  // For a 401 that ends the connection, the client must also be told so in a header.
  if (c.ended && c.status.ends_with("401 Unauthorized")) {
    EXPECT_NE(answers.find("\r\nConnection: close\r\n"), std::string::npos) << answers;
  }
}

const std::string kGetVersion = "GET /api/v1/version HTTP/1.1\r\nHost: {host}\r\n";
const std::string kGetMetrics = "GET /metrics HTTP/1.1\r\nHost: {host}\r\n";
// Built from kToken during static initialisation, which runs from top to bottom in a file, so
// kToken has to stand above it.
const std::string kWithToken = "Authorization: Bearer " + kToken + "\r\n";

// Requests with two faults show the order of the checks. On the operator's listener "/a%zz" with a
// foreign host gives 400, so the target is checked before the host; with a token configured, the
// same target gives 401 without the token and 404 with it. A foreign Origin is refused with 403 on
// both the operator's listener and the loopback one, but just the loopback one ends the
// connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerChains,
    testing::Values(
        // The operator's address: nothing identifies a client; a refusal leaves the connection open.
        Case{"OperatorServesCommandLineClients", Listener::kOperator, kGetVersion + "\r\n", "HTTP/1.1 200 OK", false},
        Case{"OperatorTargetBeforeOrigin", Listener::kOperator, "GET /a%zz HTTP/1.1\r\nHost: evil.example\r\n\r\n",
             "HTTP/1.1 400 Bad Request", false},
        Case{"OperatorHostTwice", Listener::kOperator, kGetVersion + "Host: evil.example\r\n\r\n",
             "HTTP/1.1 400 Bad Request", false},
        Case{"OperatorForeignHost", Listener::kOperator, "GET /api/v1/version HTTP/1.1\r\nHost: evil.example\r\n\r\n",
             "HTTP/1.1 403 Forbidden", false},
        Case{"OperatorForeignOrigin", Listener::kOperator,
             "POST /api/v1/setAuthInfo HTTP/1.1\r\nHost: {host}\r\nOrigin: http://evil.example\r\nContent-Length: 0\r\n\r\n",
             "HTTP/1.1 403 Forbidden", false},
        Case{"OperatorForeignReferer", Listener::kOperator, kGetVersion + "Referer: http://evil.example/\r\n\r\n",
             "HTTP/1.1 403 Forbidden", false},
        Case{"OperatorUnknownPath", Listener::kOperator, "GET /nothing HTTP/1.1\r\nHost: {host}\r\n\r\n",
             "HTTP/1.1 404 Not Found", false},
        // The metrics listener with a token: the token first; a refusal for want of it ends the
        // connection, the others do not.
        Case{"TokenServed", Listener::kMetricsWithToken, kGetMetrics + kWithToken + "\r\n", "HTTP/1.1 200 OK", false},
        Case{"NoToken", Listener::kMetricsWithToken, kGetMetrics + "\r\n", "HTTP/1.1 401 Unauthorized", true},
        Case{"WrongToken", Listener::kMetricsWithToken,
             kGetMetrics + "Authorization: Bearer " + std::string(40, 'x') + "\r\n\r\n", "HTTP/1.1 401 Unauthorized",
             true},
        Case{"NoTokenBeforePath", Listener::kMetricsWithToken, "GET /api/v1/version HTTP/1.1\r\nHost: {host}\r\n\r\n",
             "HTTP/1.1 401 Unauthorized", true},
        Case{"NoTokenBeforeTarget", Listener::kMetricsWithToken, "GET /a%zz HTTP/1.1\r\nHost: {host}\r\n\r\n",
             "HTTP/1.1 401 Unauthorized", true},
        Case{"TokenUnknownPath", Listener::kMetricsWithToken,
             "GET /api/v1/version HTTP/1.1\r\nHost: {host}\r\n" + kWithToken + "\r\n", "HTTP/1.1 404 Not Found", false},
        Case{"TokenTargetThatDoesNotParse", Listener::kMetricsWithToken,
             "GET /a%zz HTTP/1.1\r\nHost: {host}\r\n" + kWithToken + "\r\n", "HTTP/1.1 404 Not Found", false},
        Case{"TokenOtherMethod", Listener::kMetricsWithToken,
             "DELETE /metrics HTTP/1.1\r\nHost: {host}\r\n" + kWithToken + "\r\n", "HTTP/1.1 405 Method Not Allowed",
             false},
        Case{"TokenWithBody", Listener::kMetricsWithToken, kGetMetrics + kWithToken + "Content-Length: 1\r\n\r\nx",
             "HTTP/1.1 400 Bad Request", true},
        // On loopback without a token, the local origin and the Referer stand in for it.
        Case{"LoopbackServed", Listener::kMetricsOnLoopback, kGetMetrics + "\r\n", "HTTP/1.1 200 OK", false},
        Case{"LoopbackForeignOrigin", Listener::kMetricsOnLoopback, kGetMetrics + "Origin: http://evil.example\r\n\r\n",
             "HTTP/1.1 403 Forbidden", true},
        Case{"LoopbackForeignReferer", Listener::kMetricsOnLoopback,
             kGetMetrics + "Referer: http://evil.example/\r\n\r\n", "HTTP/1.1 403 Forbidden", true},
        Case{"LoopbackHostTwice", Listener::kMetricsOnLoopback, kGetMetrics + "Host: evil.example\r\n\r\n",
             "HTTP/1.1 400 Bad Request", true},
        Case{"LoopbackUnknownPath", Listener::kMetricsOnLoopback, "GET /nothing HTTP/1.1\r\nHost: {host}\r\n\r\n",
             "HTTP/1.1 404 Not Found", false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(Listeners, TheMetricsListenerLogsRefusalsOnly) {
  EXPECT_EQ(test::HttpGet(withToken_.Url("/metrics"), {"Authorization: Bearer " + kToken}).status, 200);
  // A served request leaves no line, so what is logged below comes from the refusals.
  EXPECT_EQ(lines_.OutText(), "");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(test::HttpGet(withToken_.Url("/metrics")).status, 401);
  const std::string out = lines_.OutText();
  EXPECT_NE(out.find("| 401 |"), std::string::npos) << out;
  // Three refusals in a row have to give a single line, so repeats are held back and not logged
  // one by one.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

}  // namespace
}  // namespace kestrium::main

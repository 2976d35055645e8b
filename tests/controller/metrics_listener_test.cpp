// SPDX-License-Identifier: Apache-2.0
// The metrics listener: what it refuses, in which order, and that the operator's routes are not
// behind it; and the operator address's own GET /metrics.
#include "main/routes.h"
#include "service/services.h"
#include "support/app_server.h"
#include "support/capturing_sink.h"
#include "support/http_client.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::test {
namespace {

// The wrong tokens below are derived from this one: 40 other characters, one character more and
// one character less. A comparison of lengths or of prefixes alone would let one of them through.
const std::string kToken(40, 'k');
const std::string kWithToken = "Authorization: Bearer " + kToken;

// One request and the status that must refuse it. The name is used as the test's name, so it must
// be unique and contain only letters and digits.
struct Refusal {
  const char* name;
  std::string method;
  std::string path;
  std::vector<std::string> headers;
  std::string body;
  long status;
};

// GoogleTest finds this by argument-dependent lookup and prints the name; otherwise it would print
// the bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// The server gets only the metrics routes, together with a policy made from the engine's router
// and the token. Each parameter runs against a fresh server.
class MetricsListener : public testing::TestWithParam<Refusal> {
 protected:
  CapturingSink lines_;
  service::Services services_{lines_};
  TestServer server_{[this](http::Engine& engine) { main::InitMetricsRoutes(engine, services_); }, {},
                     [this](const http::Engine& engine) {
                       return main::MetricsPolicy(engine.router(), {.bearerToken = kToken}, lines_);
                     }};
};

// Whatever the status, a refusal must carry neither metrics text nor the JSON envelope of the
// operator's routes.
TEST_P(MetricsListener, AnswersOnlyWithItsStatus) {
  const Refusal& c = GetParam();
  const HttpResponse r =
      HttpSend(HttpRequest{.method = c.method, .url = server_.Url(c.path), .headers = c.headers, .body = c.body});
  EXPECT_EQ(r.status, c.status) << r.error;
  EXPECT_EQ(r.body.find("# TYPE"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("\"code\""), std::string::npos) << r.body;
  // A 401 must name the scheme the client has to use and must end the connection.
  if (c.status == 401) {
    EXPECT_EQ(r.Header("WWW-Authenticate"), "Bearer");
    EXPECT_EQ(r.Header("Connection"), "close");
  }
  if (c.status == 405) {
    EXPECT_EQ(r.Header("Allow"), "GET");
  }
}

const std::string kUpgrade = "Upgrade: websocket";

// The rows fix the order of the checks. Without a valid token the answer is 401, even for a path
// that is not served or a method that is not allowed. With it, an unknown path gives 404, then a
// method other than GET gives 405, and last a GET with a body gives 400. Paths are case-sensitive,
// so /Metrics is unknown, and a WebSocket upgrade to an operator path is an ordinary 404.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsListener,
    testing::Values(
        Refusal{"NoToken", "GET", "/metrics", {}, "", 401},
        Refusal{"WrongToken", "GET", "/metrics", {"Authorization: Bearer " + std::string(40, 'x')}, "", 401},
        Refusal{"TokenWithMore", "GET", "/metrics", {kWithToken + "x"}, "", 401},
        Refusal{"TokenCutShort", "GET", "/metrics", {"Authorization: Bearer " + kToken.substr(1)}, "", 401},
        Refusal{"TokenWithoutScheme", "GET", "/metrics", {"Authorization: " + kToken}, "", 401},
        Refusal{"BasicScheme", "GET", "/metrics", {"Authorization: Basic " + kToken}, "", 401},
        Refusal{"OperatorRouteWithoutToken", "GET", "/api/v1/version", {}, "", 401},
        Refusal{"OtherMethodWithoutToken", "POST", "/metrics", {}, "{}", 401},
        Refusal{"OperatorRoute", "GET", "/api/v1/version", {kWithToken}, "", 404},
        Refusal{"OperatorPost", "POST", "/api/v1/setAuthInfo", {kWithToken, "Content-Type: application/json"},
                R"({"username":"a","password":"b"})", 404},
        Refusal{"PageFiles", "GET", "/", {kWithToken}, "", 404},
        Refusal{"PageLogo", "GET", "/logo.png", {kWithToken}, "", 404},
        Refusal{"WebSocketJob", "GET", "/ws/wsRangeScan",
                {kWithToken, kUpgrade, "Connection: Upgrade", "Sec-WebSocket-Version: 13",
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="},
                "", 404},
        Refusal{"MetricsCapitalised", "GET", "/Metrics", {kWithToken}, "", 404},
        Refusal{"Post", "POST", "/metrics", {kWithToken}, "x", 405},
        Refusal{"Delete", "DELETE", "/metrics", {kWithToken}, "", 405},
        Refusal{"Body", "GET", "/metrics", {kWithToken}, "a body", 400}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture: it runs once, outside the suite of cases, and must
// not call GetParam.
TEST_F(MetricsListener, ServesTheTokenHolderPlainHttpOnly) {
  const HttpResponse plain = HttpGet(server_.Url("/metrics"), {kWithToken});
  // The scheme name is matched without regard to case, and a query does not change which route is
  // found.
  const HttpResponse lowerScheme = HttpGet(server_.Url("/metrics?x=1"), {"Authorization: bearer " + kToken});
  // The upgrade headers are complete, yet the answer must be the ordinary 200 with the metrics and
  // not a switch to WebSocket.
  const HttpResponse upgrade = HttpGet(server_.Url("/metrics"),
                                       {kWithToken, kUpgrade, "Connection: Upgrade", "Sec-WebSocket-Version: 13",
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="});
  for (const HttpResponse* r : {&plain, &lowerScheme, &upgrade}) {
    EXPECT_EQ(r->status, 200) << r->error;
    EXPECT_EQ(r->Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    // The services were just built and know no machines, so the gauge is 0. Its type line must
    // come directly before its value.
    EXPECT_NE(r->body.find("# TYPE kestrium_farm_machines_online gauge\nkestrium_farm_machines_online 0\n"),
              std::string::npos)
        << r->body;
  }
}

// On loopback without a token, the local-origin guard stands in for it.
TEST(MetricsListenerWithoutToken, ServesScrapersAndRefusesForeignPages) {
  CapturingSink lines;
  service::Services services(lines);
  TestServer server([&services](http::Engine& engine) { main::InitMetricsRoutes(engine, services); }, {},
                    [&lines](const http::Engine& engine) { return main::MetricsPolicy(engine.router(), {}, lines); });
  EXPECT_EQ(HttpGet(server.Url("/metrics")).status, 200);
  // The port is the right one and only the host name is foreign, so the name alone must be enough
  // for the 403.
  EXPECT_EQ(HttpGet(server.Url("/metrics"), {"Host: rebound.example:" + std::to_string(server.Port())}).status, 403);
  EXPECT_EQ(HttpGet(server.Url("/metrics"), {"Origin: http://evil.example"}).status, 403);
  // A request that passes the guard still finds no operator route here.
  EXPECT_EQ(HttpGet(server.Url("/api/v1/version")).status, 404);
}

// The operator address serves /metrics with no token set up, and the same request with a foreign
// Origin is refused.
TEST(OperatorMetrics, IsARouteBehindTheLocalGuard) {
  AppServer server;
  const HttpResponse own = HttpGet(server.Url("/metrics"));
  EXPECT_EQ(own.status, 200);
  EXPECT_NE(own.body.find("# TYPE process_open_fds gauge\n"), std::string::npos) << own.body;
  EXPECT_EQ(HttpGet(server.Url("/metrics"), {"Origin: http://evil.example"}).status, 403);
}

}  // namespace
}  // namespace kestrium::test

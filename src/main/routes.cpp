// SPDX-License-Identifier: Apache-2.0
#include "main/routes.h"

#include "controller/ipReport/ip_report.h"
#include "controller/metrics/metrics.h"
#include "controller/miner/firmware.h"
#include "controller/miner/led.h"
#include "controller/miner/local.h"
#include "controller/miner/machine.h"
#include "controller/miner/one_shot_scan.h"
#include "controller/miner/pools.h"
#include "controller/miner/read_pools.h"
#include "controller/miner/upgrade.h"
#include "controller/ws/batch.h"
#include "controller/ws/curtail.h"
#include "controller/ws/rollout.h"
#include "controller/ws/scan_session.h"
#include "http/guards.h"
#include "http/router.h"
#include "main/embed_folder.h"

#include <memory>
#include <string>
#include <string_view>

namespace kestrium::main {
namespace {

using RouteHandler = boost::asio::awaitable<void> (*)(const service::Services&, http::Context&);

// Ties method and path pairs to controller functions and builds the request checks of both
// listeners. A table row becomes a router entry through addRoute, which InitRoutes runs over the
// whole table and InitMetricsRoutes for a single row. The two policy functions touch no engine:
// they fill a guard chain and pair it with a request log. MetricsPolicy also needs the router of
// the engine it will stand before, because its path and method guards are built on it.
struct Route {
  // Views of string literals, which live as long as the program; a row made from a temporary
  // string would dangle.
  std::string_view method;
  std::string_view path;
  // A plain function pointer keeps the table constexpr, so a lambda with captures does not fit
  // here.
  RouteHandler handler;
};

// Every route of the program and its handler.
constexpr Route kRoutes[] = {
    {"GET", "/api/v1/CIDRScan", controller::CIDRScan},
    {"GET", "/api/v1/rangeScan", controller::RangeScan},
    {"GET", "/api/v1/machine", controller::Machine},
    {"GET", "/api/v1/open", controller::Open},
    {"POST", "/api/v1/upgrade", controller::Upgrade},
    {"POST", "/api/v1/firmware", controller::UploadFirmware},
    {"DELETE", "/api/v1/firmware", controller::DeleteFirmware},
    {"GET", "/api/v1/rollouts", controller::Rollouts},
    {"POST", "/api/v1/changePools", controller::ChangePools},
    {"GET", "/api/v1/pools", controller::ReadPools},
    {"POST", "/api/v1/setRedLedStatus", controller::SetRedLedStatus},
    {"GET", "/api/v1/initIPReport", controller::InitIPReport},
    {"GET", "/api/v1/ipReport", controller::IPReport},
    {"GET", "/api/v1/ipReports", controller::IPReports},
    {"GET", "/api/v1/version", controller::Version},
    {"GET", "/api/v1/netInfo", controller::NetInfo},
    {"POST", "/api/v1/setAuthInfo", controller::SetAuthInfo},
    {"POST", "/api/v1/setAuthList", controller::SetAuthList},
    {"GET", "/ws/wsRangeScan", controller::WSRangeScan},
    {"GET", "/ws/wsCIDR", controller::WSCIDRScan},
    {"GET", "/ws/wsRefresh", controller::WSRefresh},
    {"GET", "/ws/wsReboot", controller::WSReboot},
    {"GET", "/ws/wsSleep", controller::WSSleep},
    {"GET", "/ws/wsWakeUp", controller::WSWakeUp},
    {"GET", "/ws/wsLocate", controller::WSLocate},
    {"GET", "/ws/wsStopLocate", controller::WSStopLocate},
    {"GET", "/ws/wsRollout", controller::WSRollout},
    {"GET", "/ws/wsCurtail", controller::WSCurtail},
    {"GET", "/api/v1/curtailments", controller::Curtailments},
    {"GET", "/metrics", controller::Metrics},
};

// The metrics listener's one route.
constexpr Route kMetricsRoute = {"GET", "/metrics", controller::Metrics};

void addRoute(http::Engine& engine, const service::Services& services, const Route& route) {
  // The handler is copied out of `route`, but `services` is captured by reference. The lambda is
  // no coroutine itself: it hands back the handler's awaitable, whose frame refers to `services`
  // and `ctx` and not to the captures.
  engine.router().Add(route.method, std::string(route.path),
                      [&services, handler = route.handler](http::Context& ctx) { return handler(services, ctx); });
}

}  // namespace

void InitRoutes(http::Engine& engine, const service::Services& services) {
  engine.ServeFiles(EmbedFolder(embedded_ui::Files(), "static/dist"));
  for (const Route& route : kRoutes) addRoute(engine, services, route);
}

http::ListenerPolicy OperatorPolicy() {
  auto guards = std::make_shared<http::GuardChain>();
  guards->Then(std::make_unique<http::TargetGuard>())
      .Then(std::make_unique<http::LocalOriginGuard>())
      .Then(std::make_unique<http::RefererGuard>());
  return http::ListenerPolicy{.guards = std::move(guards), .log = std::make_shared<http::EveryRequestLog>()};
}

void InitMetricsRoutes(http::Engine& engine, const service::Services& services) {
  // The same handler stands in the main table, so both listeners answer /metrics with the same
  // code.
  addRoute(engine, services, kMetricsRoute);
}

http::ListenerPolicy MetricsPolicy(const http::Router& routes, const ScrapeAccess& access, common::LineSink& lines) {
  auto guards = std::make_shared<http::GuardChain>();
  // One branch runs, not both: with a token set, neither the origin nor the Referer is checked.
  if (access.bearerToken.empty()) {
    guards->Identify(std::make_unique<http::LocalOriginGuard>()).Identify(std::make_unique<http::RefererGuard>());
  } else {
    guards->Identify(std::make_unique<http::BearerGuard>(access.bearerToken));
  }
  // These follow the identifying guards, so a client without the token gets 401 whatever path it
  // asks for. With the token, a GET of another path gets 404 and a POST to /metrics gets 405.
  guards->Then(std::make_unique<http::PathGuard>(routes))
      .Then(std::make_unique<http::MethodGuard>(routes))
      .Then(std::make_unique<http::NoBodyGuard>());
  return http::ListenerPolicy{.guards = std::move(guards), .log = std::make_shared<http::RefusalLog>(lines)};
}

}  // namespace kestrium::main

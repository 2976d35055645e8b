#include "main/routes.h"

#include "controller/miner/local.h"
#include "controller/miner/one_shot_scan.h"
#include "controller/ws/scan_session.h"
#include "main/embed_folder.h"
#include "utils/response_model/response.h"

namespace kestrium::main {
namespace {

using boost::asio::awaitable;

// Routes whose features are still being built answer a clear failure instead of a 404.
awaitable<void> notBuiltYet(http::Context& ctx) {
  utils::Failure(ctx, "not built yet");
  co_return;
}

awaitable<void> webSocketNotBuiltYet(http::Context& ctx) {
  auto connection = co_await ctx.UpgradeWebSocket();
  if (connection) (*connection)->Close();
}

}  // namespace

void InitRoutes(http::Engine& engine, controller::IPReportListener& ipReport, service::Devices devices) {
  engine.ServeFiles(EmbedFolder(embedded_ui::Files(), "static/dist"));

  auto initIPReport = [&ipReport](http::Context& ctx) { return ipReport.InitIPReport(ctx); };
  auto lastIPReport = [&ipReport](http::Context& ctx) { return ipReport.IPReport(ctx); };

  engine.Group("/api/v1/")
      .Get("CIDRScan", [devices](http::Context& ctx) { return controller::CIDRScan(devices.transport, ctx); })
      .Get("rangeScan", [devices](http::Context& ctx) { return controller::RangeScan(devices.transport, ctx); })
      .Get("open", controller::Open)
      .Post("upgrade", notBuiltYet)
      .Post("changePools", notBuiltYet)
      .Post("setRedLedStatus", notBuiltYet)
      .Get("initIPReport", initIPReport)
      .Get("ipReport", lastIPReport)
      .Get("version", controller::Version)
      .Get("netInfo", controller::NetInfo)
      .Post("setAuthInfo", controller::SetAuthInfo);

  engine.Group("/ws")
      .Get("wsRangeScan", [devices](http::Context& ctx) { return controller::WSRangeScan(devices.transport, ctx); })
      .Get("wsCIDR", [devices](http::Context& ctx) { return controller::WSCIDRScan(devices.transport, ctx); })
      .Get("wsReboot", webSocketNotBuiltYet)
      .Get("wsSleep", webSocketNotBuiltYet)
      .Get("wsWakeUp", webSocketNotBuiltYet)
      .Get("wsLocate", webSocketNotBuiltYet)
      .Get("wsStopLocate", webSocketNotBuiltYet);
}

}  // namespace kestrium::main

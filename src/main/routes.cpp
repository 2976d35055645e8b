#include "main/routes.h"

#include "controller/miner/led.h"
#include "controller/miner/local.h"
#include "controller/miner/machine.h"
#include "controller/miner/one_shot_scan.h"
#include "controller/miner/pools.h"
#include "controller/miner/read_pools.h"
#include "controller/miner/upgrade.h"
#include "controller/ws/batch.h"
#include "controller/ws/scan_session.h"
#include "main/embed_folder.h"

namespace kestrium::main {
void InitRoutes(http::Engine& engine, controller::IPReportListener& ipReport, service::Devices devices) {
  engine.ServeFiles(EmbedFolder(embedded_ui::Files(), "static/dist"));

  auto initIPReport = [&ipReport](http::Context& ctx) { return ipReport.InitIPReport(ctx); };
  auto lastIPReport = [&ipReport](http::Context& ctx) { return ipReport.IPReport(ctx); };
  auto keptIPReports = [&ipReport](http::Context& ctx) { return ipReport.IPReports(ctx); };

  engine.Group("/api/v1/")
      .Get("CIDRScan", [devices](http::Context& ctx) { return controller::CIDRScan(devices.transport, ctx); })
      .Get("rangeScan", [devices](http::Context& ctx) { return controller::RangeScan(devices.transport, ctx); })
      .Get("machine", [devices](http::Context& ctx) { return controller::Machine(devices.transport, ctx); })
      .Get("open", controller::Open)
      .Post("upgrade", [devices](http::Context& ctx) { return controller::Upgrade(ctx, devices.transport); })
      .Post("changePools", [devices](http::Context& ctx) { return controller::ChangePools(ctx, devices.transport); })
      .Get("pools", controller::ReadPools)
      .Post("setRedLedStatus",
            [devices](http::Context& ctx) { return controller::SetRedLedStatus(ctx, devices.transport); })
      .Get("initIPReport", initIPReport)
      .Get("ipReport", lastIPReport)
      .Get("ipReports", keptIPReports)
      .Get("version", controller::Version)
      .Get("netInfo", controller::NetInfo)
      .Post("setAuthInfo", controller::SetAuthInfo);

  engine.Group("/ws")
      .Get("wsRangeScan", [devices](http::Context& ctx) { return controller::WSRangeScan(devices.transport, ctx); })
      .Get("wsCIDR", [devices](http::Context& ctx) { return controller::WSCIDRScan(devices.transport, ctx); })
      .Get("wsRefresh", [devices](http::Context& ctx) { return controller::WSRefresh(devices.transport, ctx); })
      .Get("wsReboot", [devices](http::Context& ctx) { return controller::WSReboot(ctx, devices); })
      .Get("wsSleep", [devices](http::Context& ctx) { return controller::WSSleep(ctx, devices); })
      .Get("wsWakeUp", [devices](http::Context& ctx) { return controller::WSWakeUp(ctx, devices); })
      .Get("wsLocate", [devices](http::Context& ctx) { return controller::WSLocate(ctx, devices); })
      .Get("wsStopLocate", [devices](http::Context& ctx) { return controller::WSStopLocate(ctx, devices); });
}

}  // namespace kestrium::main

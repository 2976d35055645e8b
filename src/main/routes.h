// The route table of the program.
#pragma once

#include "controller/ipReport/ip_report.h"
#include "http/server.h"
#include "service/base/devices.h"

namespace kestrium::main {

// Serves the embedded page at "/" and registers the API and WebSocket routes on `engine`.
void InitRoutes(http::Engine& engine, controller::IPReportListener& ipReport, service::Devices devices);

}  // namespace kestrium::main

// SPDX-License-Identifier: Apache-2.0
// The IP report routes, over the service context's listener (service/system_info/ip_report_listener.h).
#pragma once

#include "http/context.h"
#include "service/services.h"

namespace kestrium::controller {

using boost::asio::awaitable;

// GET /api/v1/initIPReport: forgets the last report and the kept ones, or reports why the
// listener is not running.
awaitable<void> InitIPReport(const service::Services& services, http::Context& ctx);
// GET /api/v1/ipReport: the last report, or null.
awaitable<void> IPReport(const service::Services& services, http::Context& ctx);
// GET /api/v1/ipReports: every report kept since the last initIPReport, newest first.
awaitable<void> IPReports(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

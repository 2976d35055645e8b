// SPDX-License-Identifier: Apache-2.0
#include "controller/ipReport/ip_report.h"

#include "utils/response_model/response.h"

namespace kestrium::controller {

awaitable<void> InitIPReport(const service::Services& services, http::Context& ctx) {
  service::IPReportListener& reports = services.ipReports();
  if (auto error = reports.UDPServerError()) {
    utils::Failure(ctx, "Can not run UDPServer: " + *error);
    co_return;
  }
  reports.Forget();
  utils::Success(ctx, nullptr);
}

awaitable<void> IPReport(const service::Services& services, http::Context& ctx) {
  // A published report is never changed, so it is written out after the lock is released.
  const auto report = services.ipReports().ReceivedData();
  utils::Success(ctx, report ? *report : nlohmann::json(nullptr));
  co_return;
}

awaitable<void> IPReports(const service::Services& services, http::Context& ctx) {
  utils::Success(ctx, services.ipReports().ReceivedReports());
  co_return;
}

}  // namespace kestrium::controller

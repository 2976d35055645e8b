// SPDX-License-Identifier: Apache-2.0
#include "controller/ws/scan_session.h"

#include "controller/ws/ws_job.h"
#include "payload/requests.h"
#include "service/base/json_threads.h"
#include "service/scan/address_list.h"
#include "service/scan/limits.h"
#include "service/scan/status.h"
#include "utils/response_model/response.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrium::controller {
namespace {

using boost::asio::awaitable;

// Sends {"code":200,"data":data,"message":"OK"} in the request's message type, written on the JSON
// threads: a group's message can run to tens of megabytes. False when the client has left.
awaitable<bool> sendGroup(const service::Services& services, const WsJob& job, nlohmann::json data) {
  auto write = [data = std::move(data)]() mutable {
    return utils::WSResponse(utils::kCodeOK, std::move(data), utils::kMessageOK);
  };
  std::string message = co_await service::OnJsonThread(services.jsonThreads(), std::move(write));
  const boost::system::error_code failed = co_await job.ws()->Send(job.request().type, std::move(message));
  co_return !failed;
}

// Scans the list and sends each group's progress message: data {"devices":[records],"progress":p}.
awaitable<void> scanParts(const service::Services& services, const WsJob& job, std::vector<std::string> list,
                          const std::vector<std::string>& ipFirst, bool fast) {
  const service::GroupReport report = [&services, &job](std::vector<nlohmann::json> devices,
                                                        std::size_t progress) -> awaitable<bool> {
    // Built without copying the records, as an initializer list would.
    nlohmann::json data = nlohmann::json::object();
    data["devices"] = std::move(devices);
    data["progress"] = progress;
    co_return co_await sendGroup(services, job, std::move(data));
  };
  const service::ScanKind kind = service::StatusScan(services);
  co_await service::Scan(services, kind, std::move(list), ipFirst, fast, report);
}

// The refresh request {"ips": [...]}: the addresses to read, without repeats.
common::Result<std::vector<std::string>> decodeRefresh(const nlohmann::json& value) {
  auto request = payload::DecodeIPsRequest(value);
  if (!request) return request.error();
  return service::RefreshList(std::move(request->Ips));
}

}  // namespace

awaitable<void> WSRangeScan(const service::Services& services, http::Context& ctx) {
  auto job = co_await WsJob::Open(ctx);
  if (!job) co_return;
  auto request = job->Decode<payload::WSRangeScanRequest>(services.lines(), payload::DecodeWSRangeScanRequest);
  if (!request) co_return;
  const payload::WSRangeScanRequest& r = *request;
  if (auto line = service::RangeLine(r.Ip1, r.Ip2, r.Ip3, r.Ip4, r.Ip5, r.Ip6)) services.lines().Out(*line);
  std::vector<std::string> list = service::ipGenerate(r.Ip1, r.Ip2, r.Ip3, r.Ip4, r.Ip5, r.Ip6);
  co_await scanParts(services, *job, std::move(list), request->IpFirst, request->Fast);
}

awaitable<void> WSCIDRScan(const service::Services& services, http::Context& ctx) {
  auto job = co_await WsJob::Open(ctx);
  if (!job) co_return;
  auto request = job->Decode<payload::WSCIDRScanRequest>(services.lines(), payload::DecodeWSCIDRScanRequest);
  if (!request) co_return;
  auto list = service::hosts(request->Host);
  if (!list) {
    // A block that does not parse ends the session silently. One that parses but is beyond the
    // scan bound is refused with its reason on stdout, so a scan that sent nothing is explained.
    if (list.error().code != common::ErrorCode::kBadRequest) services.lines().Out(list.error().text + "\n");
    co_return;
  }
  co_await scanParts(services, *job, std::move(*list), request->IpFirst, request->Fast);
}

awaitable<void> WSRefresh(const service::Services& services, http::Context& ctx) {
  auto job = co_await WsJob::Open(ctx);
  if (!job) co_return;
  auto list = job->Decode<std::vector<std::string>>(services.lines(), decodeRefresh);
  if (!list) co_return;
  // The scan reports the list's groups of kGroupSize in order; their addresses come from here.
  const std::vector<std::string>& addresses = *list;
  std::size_t reported = 0;
  const service::GroupReport report = [&services, &job, &addresses, &reported](
                                          std::vector<nlohmann::json> devices, std::size_t progress) -> awaitable<bool> {
    const std::size_t end = std::min(addresses.size(), reported + service::kGroupSize);
    // The records come in the group's order, so one walk finds the addresses without one.
    nlohmann::json offline = nlohmann::json::array();
    std::size_t next = 0;
    for (; reported < end; ++reported) {
      if (next < devices.size() && devices[next]["ip"] == addresses[reported]) {
        ++next;
      } else {
        offline.push_back(addresses[reported]);
      }
    }
    nlohmann::json data = nlohmann::json::object();
    data["devices"] = std::move(devices);
    data["offline"] = std::move(offline);
    data["progress"] = progress;
    co_return co_await sendGroup(services, *job, std::move(data));
  };
  const service::ScanKind kind = service::StatusScan(services);
  const std::vector<std::string> noPriority;
  co_await service::Scan(services, kind, *list, noPriority, /*fast=*/true, report);
}

}  // namespace kestrium::controller

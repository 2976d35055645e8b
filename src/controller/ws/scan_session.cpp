#include "controller/ws/scan_session.h"

#include "common/json_text.h"
#include "payload/requests.h"
#include "service/base/json_threads.h"
#include "service/scan/address_list.h"
#include "service/scan/limits.h"
#include "service/scan/status.h"
#include "utils/response_model/response.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrium::controller {
namespace {

using boost::asio::awaitable;

// An upgraded connection and its one request message. The connection is dropped when the
// session ends, on every way out.
class Session {
 public:
  Session(std::shared_ptr<http::WsConnection> ws, http::WsMessage request)
      : ws_(std::move(ws)), request_(std::move(request)) {}
  Session(Session&&) = default;
  Session& operator=(Session&&) = delete;
  ~Session() {
    if (ws_) ws_->Close();
  }

  http::WsConnection& ws() { return *ws_; }
  const http::WsMessage& request() const { return request_; }

 private:
  std::shared_ptr<http::WsConnection> ws_;
  http::WsMessage request_;
};

// Upgrades and reads the request; nothing when either fails (the upgrader has answered a refused
// upgrade).
awaitable<std::optional<Session>> openSession(http::Context& ctx) {
  auto ws = co_await ctx.UpgradeWebSocket();
  if (!ws) co_return std::nullopt;
  std::shared_ptr<http::WsConnection> connection = std::move(*ws);
  auto request = co_await connection->Read();
  if (!request) {
    connection->Close();
    co_return std::nullopt;
  }
  co_return Session(std::move(connection), std::move(*request));
}

// The request message as the route's record; prints the decoder's error when it does not fit.
template <class Request>
std::optional<Request> decodeRequest(const http::WsMessage& message,
                                     common::Result<Request> (*decode)(const nlohmann::json&)) {
  auto value = common::ParseJson(message.data);
  auto request = value ? decode(*value) : common::Result<Request>(boost::system::in_place_error, value.error());
  if (request) return std::move(*request);
  std::printf("parase parameter failed: %s", request.error().text.c_str());
  std::fflush(stdout);
  return std::nullopt;
}

// Sends {"code":200,"data":data,"message":"OK"} in the request's message type, written on the JSON
// threads: a group's message can run to tens of megabytes. False when the client has left.
awaitable<bool> sendGroup(Session& session, nlohmann::json data) {
  auto write = [data = std::move(data)]() mutable {
    return utils::WSResponse(utils::kCodeOK, std::move(data), utils::kMessageOK);
  };
  std::string message = co_await service::OnJsonThread(std::move(write));
  const boost::system::error_code failed = co_await session.ws().Send(session.request().type, std::move(message));
  co_return !failed;
}

// Scans the list and sends each group's progress message: data {"devices":[records],"progress":p}.
awaitable<void> scanParts(transport::Transport& transport, Session& session, std::vector<std::string> list,
                          const std::vector<std::string>& ipFirst, bool fast) {
  const service::GroupReport report = [&session](std::vector<nlohmann::json> devices,
                                                 std::size_t progress) -> awaitable<bool> {
    // Built without copying the records, as an initializer list would.
    nlohmann::json data = nlohmann::json::object();
    data["devices"] = std::move(devices);
    data["progress"] = progress;
    co_return co_await sendGroup(session, std::move(data));
  };
  const service::ScanKind kind = service::StatusScan(transport);
  co_await service::Scan(kind, std::move(list), ipFirst, fast, report);
}

// The refresh request {"ips": [...]}: the addresses to read, without repeats.
common::Result<std::vector<std::string>> decodeRefresh(const nlohmann::json& value) {
  auto request = payload::DecodeIPsRequest(value);
  if (!request) return request.error();
  return service::RefreshList(std::move(request->Ips));
}

}  // namespace

awaitable<void> WSRangeScan(transport::Transport& transport, http::Context& ctx) {
  auto session = co_await openSession(ctx);
  if (!session) co_return;
  auto request = decodeRequest(session->request(), payload::DecodeWSRangeScanRequest);
  if (!request) co_return;
  std::vector<std::string> list =
      service::ipGenerate(request->Ip1, request->Ip2, request->Ip3, request->Ip4, request->Ip5, request->Ip6);
  co_await scanParts(transport, *session, std::move(list), request->IpFirst, request->Fast);
}

awaitable<void> WSCIDRScan(transport::Transport& transport, http::Context& ctx) {
  auto session = co_await openSession(ctx);
  if (!session) co_return;
  auto request = decodeRequest(session->request(), payload::DecodeWSCIDRScanRequest);
  if (!request) co_return;
  auto list = service::hosts(request->Host);
  if (!list) {
    // A block that does not parse ends the session silently. One that parses but is beyond the
    // scan bound is refused with its reason on stdout, so a scan that sent nothing is explained.
    if (list.error().text != "invalid CIDR address: " + request->Host) {
      std::printf("%s\n", list.error().text.c_str());
      std::fflush(stdout);
    }
    co_return;
  }
  co_await scanParts(transport, *session, std::move(*list), request->IpFirst, request->Fast);
}

awaitable<void> WSRefresh(transport::Transport& transport, http::Context& ctx) {
  auto session = co_await openSession(ctx);
  if (!session) co_return;
  auto list = decodeRequest(session->request(), decodeRefresh);
  if (!list) co_return;
  // The scan reports the list's groups of kGroupSize in order; their addresses come from here.
  const std::vector<std::string>& addresses = *list;
  std::size_t reported = 0;
  const service::GroupReport report = [&session, &addresses, &reported](std::vector<nlohmann::json> devices,
                                                                       std::size_t progress) -> awaitable<bool> {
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
    co_return co_await sendGroup(*session, std::move(data));
  };
  const service::ScanKind kind = service::StatusScan(transport);
  const std::vector<std::string> noPriority;
  co_await service::Scan(kind, *list, noPriority, /*fast=*/true, report);
}

}  // namespace kestrium::controller

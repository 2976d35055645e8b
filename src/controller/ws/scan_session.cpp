#include "controller/ws/scan_session.h"

#include "common/json_text.h"
#include "payload/requests.h"
#include "service/base/json_threads.h"
#include "service/scan/address_list.h"
#include "service/scan/status.h"
#include "utils/response_model/response.h"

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

// Scans the list and sends each group's progress message in the request's message type:
// {"code":200,"data":{"devices":[records],"progress":p},"message":"OK"}.
awaitable<void> scanParts(transport::Transport& transport, Session& session, std::vector<std::string> list,
                          const std::vector<std::string>& ipFirst, bool fast) {
  const http::MessageType type = session.request().type;
  const service::GroupReport report = [&session, type](std::vector<nlohmann::json> devices,
                                                        std::size_t progress) -> awaitable<bool> {
    // Built without copying the records (an initializer list would), and written on the JSON
    // threads: a group's message can run to tens of megabytes.
    nlohmann::json data = nlohmann::json::object();
    data["devices"] = std::move(devices);
    data["progress"] = progress;
    auto write = [data = std::move(data)]() mutable {
      return utils::WSResponse(utils::kCodeOK, std::move(data), utils::kMessageOK);
    };
    std::string message = co_await service::OnJsonThread(std::move(write));
    const boost::system::error_code failed = co_await session.ws().Send(type, std::move(message));
    co_return !failed;
  };
  const service::ScanKind kind = service::StatusScan(transport);
  co_await service::Scan(kind, std::move(list), ipFirst, fast, report);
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

}  // namespace kestrium::controller

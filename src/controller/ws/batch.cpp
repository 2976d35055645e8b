#include "controller/ws/batch.h"

#include "common/json_text.h"
#include "payload/requests.h"
#include "service/base/parallel.h"
#include "service/operation/operation.h"
#include "utils/response_model/response.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrium::controller {
namespace {

using common::Result;
using service::MachineOperation;

using Kr5Operation = awaitable<bool> (*)(transport::Transport&, std::string);
using KrxOperation = awaitable<bool> (*)(transport::BlockingPool&, std::string);

// One WSParallel run of a session. The runs of a session go one after the other.
struct BatchRun {
  std::vector<std::string> ips;
  MachineOperation call;
};
// The runs that a decoded request message asks for, or why it does not fit its record.
using Plan = std::function<Result<std::vector<BatchRun>>(const nlohmann::json& request)>;

MachineOperation onTransport(Kr5Operation operation, transport::Transport& transport) {
  return [operation, &transport](std::string ip) { return operation(transport, std::move(ip)); };
}

MachineOperation onSSH(KrxOperation operation, transport::BlockingPool& sshPool) {
  return [operation, &sshPool](std::string ip) { return operation(sshPool, std::move(ip)); };
}

// {"ips": [...]}: every address is a kr5 machine.
Plan everyAddressKr5(Kr5Operation operation, service::Devices devices) {
  return [operation, devices](const nlohmann::json& request) -> Result<std::vector<BatchRun>> {
    auto decoded = payload::DecodeIPsRequest(request);
    if (!decoded) return decoded.error();
    std::vector<BatchRun> runs;
    runs.push_back({std::move(decoded->Ips), onTransport(operation, devices.transport)});
    return runs;
  };
}

// [{"ip", "type"}, ...]: the kr5 machines, then the krx machines.
Plan byFamily(Kr5Operation kr5, KrxOperation krx, service::Devices devices) {
  return [kr5, krx, devices](const nlohmann::json& request) -> Result<std::vector<BatchRun>> {
    auto decoded = payload::DecodeIPTypes(request);
    if (!decoded) return decoded.error();
    auto split = service::SplitIPWithType(*decoded);
    std::vector<BatchRun> runs;
    runs.push_back({std::move(split.kr5), onTransport(kr5, devices.transport)});
    runs.push_back({std::move(split.krx), onSSH(krx, devices.sshPool)});
    return runs;
  };
}

Result<std::vector<BatchRun>> decode(const std::string& message, const Plan& plan) {
  auto request = common::ParseJson(message);
  if (!request) return request.error();
  return plan(*request);
}

// Drops the connection on every way out of a session.
class DropsOnExit {
 public:
  explicit DropsOnExit(http::WsConnection& ws) : ws_(ws) {}
  ~DropsOnExit() { ws_.Close(); }
  DropsOnExit(const DropsOnExit&) = delete;
  DropsOnExit& operator=(const DropsOnExit&) = delete;

 private:
  http::WsConnection& ws_;
};

awaitable<void> session(http::Context& ctx, Plan plan) {
  auto upgraded = co_await ctx.UpgradeWebSocket();
  if (!upgraded) co_return;  // the upgrader has answered
  const std::shared_ptr<http::WsConnection> ws = std::move(*upgraded);
  const DropsOnExit drops(*ws);

  // Only this one message is ever read: anything the client sends later is not looked at.
  auto message = co_await ws->Read();
  if (!message) co_return;
  auto runs = decode(message->data, plan);
  if (!runs) {
    std::printf("parase parameter failed: %s", runs.error().text.c_str());
    std::fflush(stdout);
    co_return;
  }
  // Each machine's result message as soon as it is known. A client that has left makes the send
  // fail; every machine is still commanded.
  const http::MessageType type = message->type;
  service::MachineReport report = [ws, type](std::string ip, bool ok) -> awaitable<void> {
    // Named: g++ 12 destroys a temporary made by ?: inside a co_await twice.
    std::string result = ok ? utils::WSIPSuccess(ip) : utils::WSIPFail(ip);
    co_await ws->Send(type, std::move(result));
  };
  for (auto& run : *runs) co_await service::WSParallel(std::move(run.ips), std::move(run.call), report);
}

}  // namespace

awaitable<void> WSSleep(http::Context& ctx, service::Devices devices) {
  return session(ctx, everyAddressKr5(service::Kr5Sleep, devices));
}

awaitable<void> WSWakeUp(http::Context& ctx, service::Devices devices) {
  return session(ctx, everyAddressKr5(service::Kr5WakeUp, devices));
}

awaitable<void> WSReboot(http::Context& ctx, service::Devices devices) {
  return session(ctx, everyAddressKr5(service::Kr5Reboot, devices));
}

awaitable<void> WSLocate(http::Context& ctx, service::Devices devices) {
  return session(ctx, byFamily(service::Kr5Locate, service::KrxLocate, devices));
}

awaitable<void> WSStopLocate(http::Context& ctx, service::Devices devices) {
  return session(ctx, byFamily(service::Kr5StopLocate, service::KrxStopLocate, devices));
}

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
#include "controller/ws/batch.h"

#include "controller/ws/ws_job.h"
#include "payload/requests.h"
#include "service/base/parallel.h"
#include "service/operation/operation.h"
#include "utils/response_model/response.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrium::controller {
namespace {

using common::Result;
using service::MachineOperation;

using Operation = awaitable<bool> (*)(const service::Services&, std::string);

// One WSParallel run of a session. The runs of a session go one after the other.
struct BatchRun {
  std::vector<std::string> ips;
  MachineOperation call;
};
// The runs that a decoded request message asks for, or why it does not fit its record.
using Plan = std::function<Result<std::vector<BatchRun>>(const nlohmann::json& request)>;

MachineOperation on(const service::Services& services, Operation operation) {
  return [&services, operation](std::string ip) { return operation(services, std::move(ip)); };
}

// {"ips": [...]}: every address is a kr5 machine.
Plan everyAddressKr5(const service::Services& services, Operation operation) {
  return [&services, operation](const nlohmann::json& request) -> Result<std::vector<BatchRun>> {
    auto decoded = payload::DecodeIPsRequest(request);
    if (!decoded) return decoded.error();
    std::vector<BatchRun> runs;
    runs.push_back({std::move(decoded->Ips), on(services, operation)});
    return runs;
  };
}

// [{"ip", "type"}, ...]: the kr5 machines, then the krx machines.
Plan byFamily(const service::Services& services, Operation kr5, Operation krx) {
  return [&services, kr5, krx](const nlohmann::json& request) -> Result<std::vector<BatchRun>> {
    auto decoded = payload::DecodeIPTypes(request);
    if (!decoded) return decoded.error();
    auto split = service::SplitIPWithType(*decoded);
    std::vector<BatchRun> runs;
    runs.push_back({std::move(split.kr5), on(services, kr5)});
    runs.push_back({std::move(split.krx), on(services, krx)});
    return runs;
  };
}

awaitable<void> session(const service::Services& services, http::Context& ctx, Plan plan) {
  auto job = co_await WsJob::Open(ctx);
  if (!job) co_return;
  auto runs = job->Decode(services.lines(), plan);
  if (!runs) co_return;
  // Each machine's result message as soon as it is known. A client that has left makes the send
  // fail; every machine is still commanded.
  service::MachineReport report = [ws = job->ws(), type = job->request().type](std::string ip,
                                                                              bool ok) -> awaitable<void> {
    // Named: g++ 12 destroys a temporary made by ?: inside a co_await twice.
    std::string result = ok ? utils::WSIPSuccess(ip) : utils::WSIPFail(ip);
    co_await ws->Send(type, std::move(result));
  };
  for (auto& run : *runs) {
    co_await service::WSParallel(services.lines(), std::move(run.ips), std::move(run.call), report);
  }
}

}  // namespace

awaitable<void> WSSleep(const service::Services& services, http::Context& ctx) {
  return session(services, ctx, everyAddressKr5(services, service::Kr5Sleep));
}

awaitable<void> WSWakeUp(const service::Services& services, http::Context& ctx) {
  return session(services, ctx, everyAddressKr5(services, service::Kr5WakeUp));
}

awaitable<void> WSReboot(const service::Services& services, http::Context& ctx) {
  return session(services, ctx, everyAddressKr5(services, service::Kr5Reboot));
}

awaitable<void> WSLocate(const service::Services& services, http::Context& ctx) {
  return session(services, ctx, byFamily(services, service::Kr5Locate, service::KrxLocate));
}

awaitable<void> WSStopLocate(const service::Services& services, http::Context& ctx) {
  return session(services, ctx, byFamily(services, service::Kr5StopLocate, service::KrxStopLocate));
}

}  // namespace kestrium::controller

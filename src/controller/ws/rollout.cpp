// SPDX-License-Identifier: Apache-2.0
#include "controller/ws/rollout.h"

#include "common/json_text.h"
#include "controller/miner/rollout_machines.h"
#include "controller/ws/lasting_socket.h"
#include "controller/ws/ws_job.h"
#include "service/rollout/rollout.h"
#include "utils/response_model/response.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace kestrium::controller {
namespace {

// A rebooting machine is read about 400 times within its come-back time, at most four times a
// second and at least every five seconds: a machine that is back is seen soon after (a read of a
// machine that is still down ends at once, or at the service profile's time limit).
service::RolloutTiming timingFor(const service::RolloutPlan& plan) {
  const auto poll = std::chrono::duration_cast<std::chrono::milliseconds>(plan.comeBackSeconds) / 400;
  return service::RolloutTiming{.poll = std::clamp(poll, std::chrono::milliseconds(250), std::chrono::milliseconds(5000))};
}

boost::asio::awaitable<void> refuse(const WsJob& job, std::string why) {
  std::string refusal = utils::WSResponse(utils::kCodeError, std::move(why), utils::kMessageError);
  co_await job.ws()->Send(job.request().type, std::move(refusal));
}

}  // namespace

boost::asio::awaitable<void> WSRollout(const service::Services& services, http::Context& ctx) {
  auto job = co_await WsJob::Open(ctx);
  if (!job) co_return;
  const auto type = job->request().type;
  auto value = common::ParseJson(job->request().data);
  if (!value) {
    co_await refuse(*job, value.error().text);
    co_return;
  }
  if (auto id = AttachId(*value)) {
    co_await AttachLastingJob(services.lastingJobs(), service::kRolloutKind, *id, job->ws(), type);
    co_return;
  }
  auto request = service::ParseRolloutRequest(*value);
  if (!request) {
    co_await refuse(*job, request.error().text);
    co_return;
  }
  auto image = services.firmware().Find(request->firmware);
  if (!image) {
    co_await refuse(*job, "no such firmware: " + request->firmware);
    co_return;
  }
  auto machines = FarmMachines(services, image, *request);
  const auto timing = timingFor(request->plan);
  // In a statement of its own: g++ 12 mishandles temporaries beside a co_await in an argument list.
  const auto executor = co_await boost::asio::this_coro::executor;
  auto rollout = service::StartRollout(services.lastingJobs(), executor, std::move(*request), std::move(machines),
                                       timing, [&services, id = image->id] { services.firmware().Remove(id); });
  co_await WatchLastingJob(std::move(rollout), job->ws(), type);
}

boost::asio::awaitable<void> Rollouts(const service::Services& services, http::Context& ctx) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& rollout : services.lastingJobs().Running(service::kRolloutKind)) {
    nlohmann::json state = rollout->Snapshot();
    state.erase("machines");
    list.push_back(std::move(state));
  }
  utils::Success(ctx, std::move(list));
  co_return;
}

}  // namespace kestrium::controller

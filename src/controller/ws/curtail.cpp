// SPDX-License-Identifier: Apache-2.0
#include "controller/ws/curtail.h"

#include "common/json_text.h"
#include "controller/ws/lasting_socket.h"
#include "controller/ws/ws_job.h"
#include "service/curtail/devices.h"
#include "service/curtail/limits.h"
#include "service/curtail/run.h"
#include "service/curtail/window.h"
#include "service/watch/farm.h"
#include "utils/response_model/response.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <set>

namespace kestrium::controller {
namespace {

namespace asio = boost::asio;
using common::MakeError;
using common::Result;
using service::lasting::LastingJob;

// Runs curtailment events and lets pages follow them through lasting jobs. WSCurtail either
// attaches its socket to a job by id, or decodes a request, starts a job and spawns runEvent
// beside the socket. Updates from service::RunCurtailment flow through the job, while a "stop"
// control goes the other way through a shared CurtailStop. Curtailments lists the running events
// over plain HTTP. Starting, attaching and listing must all use this same kind.
constexpr std::string_view kKind = "event";

struct CurtailRequest {
  std::vector<std::string> ips;
  std::chrono::system_clock::time_point end;
  service::CurtailPace pace;
};

// Reads an optional duration. Only an absent member gives the fallback; one that is present but
// null is refused like any other wrong value.
Result<std::chrono::seconds> seconds(const nlohmann::json& request, const char* name, std::chrono::seconds fallback) {
  const auto value = request.find(name);
  if (value == request.end()) return fallback;
  const auto least = static_cast<std::uint64_t>(service::kMinCurtailSeconds.count());
  const auto most = static_cast<std::uint64_t>(service::kMaxCurtailSeconds.count());
  // The type test must come first: it turns away -5, 30.5 and "30", and get would throw on the
  // text.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() < least || value->get<std::uint64_t>() > most) {
    return MakeError(std::string("\"") + name + "\" must be a whole number of seconds from " + std::to_string(least) +
                     " to " + std::to_string(most));
  }
  return std::chrono::seconds(value->get<std::uint64_t>());
}

Result<std::vector<std::string>> addresses(const service::Services& services, const nlohmann::json& request) {
  const auto watchedMember = request.find("watched");
  const bool watched = watchedMember != request.end() && *watchedMember == true;
  // "watched": false is an error, not another way of leaving the member out.
  if (watchedMember != request.end() && !watched) return MakeError("\"watched\" can only be true");
  const auto ips = request.find("ips");
  // Equal sides mean that both were given (true, true) or neither was (false, false), so one test
  // refuses both cases.
  if (watched == (ips != request.end())) return MakeError("give either \"ips\" or \"watched\": true");
  std::vector<std::string> list;
  if (watched) {
    for (const service::WatchedMachine& m : services.farm().Snapshot()->machines) list.push_back(m.reading.ip);
    return list;
  }
  if (!ips->is_array() || ips->size() > service::kMaxCurtailAddresses) {
    return MakeError("\"ips\" must be a list of at most " + std::to_string(service::kMaxCurtailAddresses) +
                     " addresses");
  }
  for (const nlohmann::json& ip : *ips) {
    boost::system::error_code ec;
    if (ip.is_string()) asio::ip::make_address_v4(ip.get<std::string>(), ec);
    // ec stays clear when the value is not text, because nothing was parsed, so the type is tested
    // again here.
    if (!ip.is_string() || ec) return MakeError("\"ips\" holds something that is no IPv4 address: " + ip.dump());
    list.push_back(ip.get<std::string>());
  }
  return list;
}

// Fixes the end as a point in time while decoding, so "minutes": 30 counts from the request and
// not from when the machines are asleep.
Result<std::chrono::system_clock::time_point> end(const nlohmann::json& request) {
  const auto now = std::chrono::system_clock::now();
  const auto minutes = request.find("minutes");
  const auto until = request.find("until");
  if ((minutes == request.end()) == (until == request.end())) return MakeError("give either \"minutes\" or \"until\"");
  if (minutes != request.end()) {
    // The upper limit is checked on the unsigned value before it becomes a duration, so a huge
    // number cannot overflow the addition below.
    if (!minutes->is_number_unsigned() || minutes->get<std::uint64_t>() < 1 ||
        minutes->get<std::uint64_t>() > static_cast<std::uint64_t>(service::kMaxCurtailMinutes.count())) {
      return MakeError("\"minutes\" must be a whole number from 1 to " +
                       std::to_string(service::kMaxCurtailMinutes.count()));
    }
    return now + std::chrono::minutes(minutes->get<std::uint64_t>());
  }
  // A value that is not text takes the same path as text that does not parse, and gets the same
  // message.
  const auto minute = until->is_string() ? service::ParseLocalTime(until->get<std::string>()) : std::nullopt;
  if (!minute) return MakeError("\"until\" must be a local time HH:MM");
  // HH:MM names no date, so the current time is needed to place it.
  return service::NextLocalTime(*minute, now);
}

// Checks everything before a job exists, and the first failure is the one reported. Without the
// object test, a list would be refused with the misleading message about "ips" and "watched".
Result<CurtailRequest> decode(const service::Services& services, const nlohmann::json& request) {
  if (!request.is_object()) return MakeError("the request must be a JSON object");
  auto ips = addresses(services, request);
  if (!ips) return ips.error();
  auto ends = end(request);
  if (!ends) return ends.error();
  auto verify = seconds(request, "verifySeconds", service::kDefaultCurtailVerify);
  if (!verify) return verify.error();
  auto holdCheck = seconds(request, "holdCheckSeconds", service::kDefaultCurtailHoldCheck);
  if (!holdCheck) return holdCheck.error();
  return CurtailRequest{.ips = std::move(*ips),
                        .end = *ends,
                        .pace = {.verify = *verify, .holdCheck = *holdCheck, .poll = service::kCurtailVerifyPoll}};
}

// The event's own coroutine: it outlives the page that started it, and ends its lasting job.
asio::awaitable<void> runEvent(const service::Services& services, std::shared_ptr<LastingJob> job,
                               std::shared_ptr<service::CurtailStop> stop, CurtailRequest request) {
  // Holds its own share of the job, so updates have somewhere to go after the starting page has
  // left.
  service::CurtailPublish publish = [&services, job](const service::CurtailUpdate& u) {
    for (const auto& [ip, change] : u.machines.items()) {
      // Each machine entry must hold "state" and "reason" as texts, since at and get throw
      // otherwise.
      job->SetMachine(ip, change.at("state").get<std::string>(), change.at("reason").get<std::string>());
    }
    job->SetCounts(service::CountsJson(u.counts));
    job->SetPhase(std::string(service::PhaseName(u.phase)));
    services.curtailments().Update(job->id(), u.phase, u.counts);
  };
  service::CurtailPlan plan{.addresses = std::move(request.ips), .end = request.end, .pace = request.pace};
  service::CurtailDevices devices = service::FarmDevices(services);
  // The stop object is passed by reference; this coroutine's share keeps it alive for the whole
  // run.
  co_await service::RunCurtailment(std::move(devices), std::move(plan), *stop, std::move(publish));
  job->End();
}

}  // namespace

asio::awaitable<void> WSCurtail(const service::Services& services, http::Context& ctx) {
  auto ws = co_await WsJob::Open(ctx);
  if (!ws) co_return;
  // This parse only looks for an attach id. Text that does not parse falls through to Decode
  // below, which deals with it as a failed request.
  const auto value = common::ParseJson(ws->request().data);
  if (value) {
    if (auto id = AttachId(*value)) {
      co_await AttachLastingJob(services.lastingJobs(), kKind, *id, ws->ws(), ws->request().type);
      co_return;
    }
  }
  const std::function<Result<CurtailRequest>(const nlohmann::json&)> decoder =
      [&services](const nlohmann::json& request) { return decode(services, request); };
  auto request = ws->Decode(services.lines(), decoder);
  if (!request) co_return;

  auto job = services.lastingJobs().Start(std::string(kKind), {}, std::string(service::PhaseName(service::CurtailPhase::kSleeping)));
  // Sets counts before the event starts, so the job has them even before the first update.
  job->SetCounts(service::CountsJson({}));
  const auto executor = co_await asio::this_coro::executor;
  auto stop = std::make_shared<service::CurtailStop>(executor);
  // Registered before the event is spawned, so the job can already be stopped when the run begins.
  // The handler shares ownership of stop, and any control other than "stop" is ignored.
  job->OnControl([stop](std::string_view control) {
    if (control == "stop") stop->Stop();
  });
  // Spawned and not awaited, so the event does not depend on this socket. The job and stop are
  // shared and the request is moved in, because this coroutine may finish first.
  asio::co_spawn(executor, runEvent(services, job, stop, std::move(*request)),
                 common::LogFailure{services.lines(), "curtailment"});
  // From here the starting page is a watcher of the job, as an attached one is.
  co_await WatchLastingJob(std::move(job), ws->ws(), ws->request().type);
}

asio::awaitable<void> Curtailments(const service::Services& services, http::Context& ctx) {
  // Starts as an array so that no running events answers [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& job : services.lastingJobs().Running(kKind)) {
    nlohmann::json entry = job->Snapshot();
    // Drops the per-machine part from this copy of the snapshot, leaving the job untouched and the
    // list small.
    entry.erase("machines");
    list.push_back(std::move(entry));
  }
  utils::Success(ctx, std::move(list));
  co_return;
}

}  // namespace kestrium::controller

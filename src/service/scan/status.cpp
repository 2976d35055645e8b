// SPDX-License-Identifier: Apache-2.0
#include "service/scan/status.h"

#include "platform/platform.h"
#include "service/base/cgminer_api.h"
#include "service/base/kr5.h"
#include "service/base/krx.h"
#include "service/scan/collect.h"
#include "service/scan/local_failure.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <utility>

namespace kestrium::service {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

json memberOrNull(const json& object, const char* name) {
  const auto member = object.find(name);
  return member == object.end() ? json(nullptr) : *member;
}

// "2024-05-01 14:03:27.512904 +0200 CEST": local date and time to the microsecond, and the zone.
std::string localTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  const std::tm local = platform::LocalTime(seconds);
  char dateTime[32] = {};
  char zone[64] = {};
  std::strftime(dateTime, sizeof dateTime, "%Y-%m-%d %H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z %Z", &local);
  char text[128] = {};
  std::snprintf(text, sizeof text, "%s.%06lld %s", dateTime, static_cast<long long>(micros), zone);
  return text;
}

// "<address>  <local time>": the address has been probed.
void printProbed(common::LineSink& lines, const std::string& address) {
  lines.Out(address + "  " + localTimestamp() + "\n");
}

}  // namespace

ScanKind StatusScan(const Services& services) {
  return ScanKind{
      .probe = [&services](std::string address) { return probeAddress(services, std::move(address)); },
      .nobodyThere = [&services](const std::string& address) { printProbed(services.lines(), address); },
      .groupLine =
          [](const std::vector<std::string>& group, std::size_t, std::size_t) {
            return "Scan from " + group.front() + " to " + group.back() + ", scan num " +
                   std::to_string(group.size()) + "\n";
          },
  };
}

ScanKind WatchScan(const Services& services) {
  return ScanKind{
      .probe =
          [&services](std::string address) {
            return probeAddress(services, std::move(address), CgminerErrors::kLeftOut, ProbeLine::kQuiet);
          },
      .nobodyThere = [](const std::string&) {},
      .groupLine = {},
      .quiet = true,
  };
}

awaitable<std::optional<json>> probeAddress(const Services& services, std::string address, CgminerErrors errors,
                                            ProbeLine line) {
  auto executor = co_await asio::this_coro::executor;
  auto [completionOrder, kr5Exception, kr5Record, krxException, krxRecord] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, kr5Probe(services, address), asio::deferred),
          asio::co_spawn(executor, krxProbe(services, address), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  if (kr5Exception) std::rethrow_exception(kr5Exception);
  if (krxException) std::rethrow_exception(krxException);

  std::array<std::optional<json>, 2> delivered = {std::move(kr5Record), std::move(krxRecord)};
  std::optional<json> record;
  for (const std::size_t probe : completionOrder) {
    if (delivered[probe]) record = std::move(delivered[probe]);
  }

  if (line == ProbeLine::kWritten) printProbed(services.lines(), address);

  if (!record) co_return std::nullopt;
  const CgminerCommandFn command = RetryingLocal([&services](std::string ip, std::string name, std::string argument) {
    return cgminerApi(services.jsonThreads(), std::move(ip), std::move(name), std::move(argument));
  });
  json failures = json::object();
  co_await CompleteRecord(*record, address, command, errors == CgminerErrors::kKept ? &failures : nullptr);
  if (!failures.empty()) (*record)["cgminerErrors"] = std::move(failures);
  co_return record;
}

awaitable<std::optional<json>> kr5Probe(const Services& services, std::string address) {
  // The attempts are named: g++ 12 mishandles closures made inside a co_await expression.
  // A login tried again after a failure on this computer goes on past the pairs already refused.
  RefusedPairs refused;
  const std::function login = [&services, &address, &refused] {
    return Kr5Session::Login(ServiceKr5(services), address, refused);
  };
  const auto session = co_await RetryLocal(login);
  if (!session) co_return std::nullopt;
  const std::function readTemperature = [&session] { return session->Get(kTempAndSpeedPath); };
  auto tempAndSpeed = co_await RetryLocal(readTemperature);
  if (!tempAndSpeed || !tempAndSpeed->is_object()) co_return std::nullopt;

  json record = {{"type", "kr5"}, {"temperature", memberOrNull(*tempAndSpeed, "temperature")}};
  const std::function readCpuMem = [&session] { return session->Get("/api/v1/systemInfo/cpuMem", transport::Connection::kClose); };
  auto cpuMem = co_await RetryLocal(readCpuMem);
  if (cpuMem && cpuMem->is_object()) record["uptime"] = memberOrNull(*cpuMem, "uptime");
  if (session->factoryPair()) record["defaultPassword"] = true;
  co_return record;
}

awaitable<std::optional<json>> krxProbe(const Services& services, std::string address) {
  const std::function readStats = [&services, &address] { return krxStat(services, address); };
  auto stats = co_await RetryLocal(readStats);
  if (!stats) co_return std::nullopt;
  co_return json{{"type", "krx"}, {"temperature", memberOrNull(*stats, "temp")}};
}

awaitable<common::Result<json>> krxStat(const Services& services, std::string address) {
  return krxGet(services, KrxURL(address, "/index.php/app/stats"), "");
}

}  // namespace kestrium::service

#include "service/scan/status.h"

#include "service/base/cgminer_api.h"
#include "service/base/kr5.h"
#include "service/base/krx.h"
#include "service/scan/collect.h"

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
  std::tm local{};
  localtime_r(&seconds, &local);
  char dateTime[32] = {};
  char zone[64] = {};
  std::strftime(dateTime, sizeof dateTime, "%Y-%m-%d %H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z %Z", &local);
  char text[128] = {};
  std::snprintf(text, sizeof text, "%s.%06lld %s", dateTime, static_cast<long long>(micros), zone);
  return text;
}

}  // namespace

awaitable<std::vector<json>> getStat(transport::Transport& transport, const std::vector<std::string>& ips) {
  co_return co_await CollectGroup(ips, [&transport](std::string address) {
    return probeAddress(transport, std::move(address));
  });
}

awaitable<std::optional<json>> probeAddress(transport::Transport& transport, std::string address) {
  auto executor = co_await asio::this_coro::executor;
  auto [completionOrder, kr5Exception, kr5Record, krxException, krxRecord] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, kr5Probe(transport, address), asio::deferred),
          asio::co_spawn(executor, krxProbe(transport, address), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  if (kr5Exception) std::rethrow_exception(kr5Exception);
  if (krxException) std::rethrow_exception(krxException);

  std::array<std::optional<json>, 2> delivered = {std::move(kr5Record), std::move(krxRecord)};
  std::optional<json> record;
  for (const std::size_t probe : completionOrder) {
    if (delivered[probe]) record = std::move(delivered[probe]);
  }

  std::printf("%s  %s\n", address.c_str(), localTimestamp().c_str());
  std::fflush(stdout);

  if (!record) co_return std::nullopt;
  co_await ReadCgminerReplies(*record, address, cgminerApi);
  co_return record;
}

awaitable<std::optional<json>> kr5Probe(transport::Transport& transport, std::string address) {
  const Kr5Client client = ServiceKr5(transport);
  auto token = co_await client.auth(address);
  if (!token) co_return std::nullopt;
  auto tempAndSpeed = co_await client.kr5Get("https://" + address + "/api/v1/systemInfo/tempAndSpeed", *token);
  if (!tempAndSpeed || !tempAndSpeed->is_object()) co_return std::nullopt;

  json record = {{"type", "kr5"}, {"temperature", memberOrNull(*tempAndSpeed, "temperature")}};
  auto cpuMem = co_await client.kr5Get("https://" + address + "/api/v1/systemInfo/cpuMem", *token);
  if (cpuMem && cpuMem->is_object()) record["uptime"] = memberOrNull(*cpuMem, "uptime");
  co_return record;
}

awaitable<std::optional<json>> krxProbe(transport::Transport& transport, std::string address) {
  auto stats = co_await krxStat(transport, std::move(address));
  if (!stats) co_return std::nullopt;
  co_return json{{"type", "krx"}, {"temperature", memberOrNull(*stats, "temp")}};
}

awaitable<common::Result<json>> krxStat(transport::Transport& transport, std::string address) {
  return krxGet(transport, "http://" + address + "/index.php/app/stats", "");
}

}  // namespace kestrium::service

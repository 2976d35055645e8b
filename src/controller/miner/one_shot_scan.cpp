#include "controller/miner/one_shot_scan.h"

#include "common/settings.h"
#include "controller/address_list.h"
#include "controller/miner/kr5_controller.h"
#include "service/scan/collect.h"
#include "service/scan/limits.h"
#include "utils/array_util/array_util.h"
#include "utils/response_model/response.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrium::controller {
namespace {

using boost::asio::awaitable;
using nlohmann::json;

// A decimal integer with an optional sign and nothing else; nothing when it does not fit 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a minus but not a plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A kr5 login with the default credentials decides; then tempAndSpeed and the cgminer replies.
awaitable<std::optional<json>> probeAddress(transport::Transport& transport, std::string address) {
  common::Credentials defaults = common::DefaultCredentials();
  const service::Kr5Client client =
      ControllerKr5(transport, std::move(defaults.username), std::move(defaults.password));
  auto token = co_await client.auth(address);
  if (!token) co_return std::nullopt;
  json record = json::object();
  auto tempAndSpeed = co_await client.kr5Get("https://" + address + "/api/v1/systemInfo/tempAndSpeed", *token);
  if (tempAndSpeed) record["tempAndSpeed"] = std::move(*tempAndSpeed);
  co_await service::ReadCgminerReplies(record, address, cgminerApi);
  co_return record;
}

}  // namespace

awaitable<void> CIDRScan(transport::Transport& transport, http::Context& ctx) {
  auto list = hosts(ctx.Query("host").value_or(""));
  if (!list) {
    utils::Failure(ctx, "something error: " + list.error().text);
    co_return;
  }
  utils::Success(ctx, co_await scan(transport, *list));
}

awaitable<void> RangeScan(transport::Transport& transport, http::Context& ctx) {
  constexpr std::array<std::string_view, 6> kKeys = {"ip1", "ip2", "ip3", "ip4", "ip5", "ip6"};
  std::array<std::int64_t, 6> values{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const std::optional<std::string> text = ctx.Query(kKeys[i]);
    const std::optional<std::int64_t> value = text ? parseInteger(*text) : std::nullopt;
    if (!value) {
      utils::Failure(ctx, "wrong parameter");
      co_return;
    }
    values[i] = *value;
  }
  const std::vector<std::string> list = ipGenerate(values[0], values[1], values[2], values[3], values[4], values[5]);
  utils::Success(ctx, co_await scan(transport, list));
}

awaitable<json> scan(transport::Transport& transport, const std::vector<std::string>& list) {
  std::printf("total ip num: %zu\n", list.size());
  std::fflush(stdout);
  json found = nullptr;
  if (list.empty()) co_return found;
  std::size_t done = 0;
  for (const std::vector<std::string>& group : utils::ArrayInGroupsOf(list, service::kGroupSize)) {
    std::printf("Scan from %s to %s, progress: %zu%%\n", group.front().c_str(), group.back().c_str(),
                done * 100 / list.size());
    std::fflush(stdout);
    std::vector<json> records = co_await getStat(transport, group);
    for (json& record : records) found.push_back(std::move(record));
    done += group.size();
  }
  co_return found;
}

awaitable<std::vector<json>> getStat(transport::Transport& transport, const std::vector<std::string>& ips) {
  co_return co_await service::CollectGroup(ips, [&transport](std::string address) {
    return probeAddress(transport, std::move(address));
  });
}

}  // namespace kestrium::controller

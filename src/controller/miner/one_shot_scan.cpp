// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/one_shot_scan.h"

#include "common/settings.h"
#include "controller/miner/kr5_controller.h"
#include "service/scan/address_list.h"
#include "service/scan/one_shot.h"
#include "utils/response_model/response.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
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
  // The sign is stripped from a copy; text keeps its minus for the conversion below.
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  // A bare sign or empty text ends here, and so does "+-5", because only one sign is stripped.
  // Without this check, dropping the plus below would let from_chars read it as -5.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a minus but not a plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow is what can still fail here: 9223372036854775808 is all digits but one past the
  // largest 64-bit value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// fast=true asks for the fast scan; any other value, or none, for the normal one.
bool fastQuery(const http::Context& ctx) { return ctx.Query("fast") == "true"; }

}  // namespace

// A missing host goes to service::hosts as empty text, so it has no failure message of its own
// here.
awaitable<void> CIDRScan(const service::Services& services, http::Context& ctx) {
  auto list = service::hosts(ctx.Query("host").value_or(""));
  if (!list) {
    utils::Failure(ctx, "something error: " + list.error().text);
    co_return;
  }
  utils::Success(ctx, co_await scan(services, std::move(*list), fastQuery(ctx)));
}

// Parses all six values before printing or scanning, so one bad value stops the request with
// nothing started. Only the integer form is checked here; the service functions get the numbers as
// given.
awaitable<void> RangeScan(const service::Services& services, http::Context& ctx) {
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
  // RangeLine may give no line, and the scan then goes ahead without printing one.
  if (auto line = service::RangeLine(values[0], values[1], values[2], values[3], values[4], values[5])) {
    services.lines().Out(*line);
  }
  std::vector<std::string> list = service::ipGenerate(values[0], values[1], values[2], values[3], values[4], values[5]);
  utils::Success(ctx, co_await scan(services, std::move(list), fastQuery(ctx)));
}

awaitable<json> scan(const service::Services& services, std::vector<std::string> list, bool fast) {
  common::Credentials defaults = common::DefaultCredentials();
  const service::CgminerCommandFn cgminer = [&services](std::string address, std::string command,
                                                       std::string argument) {
    return cgminerApi(services, std::move(address), std::move(command), std::move(argument));
  };
  // kOwnOnly limits the login to the default pair; trying more pairs would change which machines
  // count as found.
  const service::ScanKind kind = service::OneShotScan(
      ControllerKr5(services, std::move(defaults.username), std::move(defaults.password), PairsTried::kOwnOnly),
      cgminer);
  // Starts as null, not as an empty array: the first push_back turns it into an array, so a scan
  // without records still answers null.
  json found = nullptr;
  // Collects into found by reference, which holds because Scan is awaited before found is
  // returned.
  const service::GroupReport collect = [&found](std::vector<json> devices, std::size_t) -> awaitable<bool> {
    for (json& record : devices) found.push_back(std::move(record));
    co_return true;
  };
  const std::vector<std::string> noPriority;
  co_await service::Scan(services, kind, std::move(list), noPriority, fast, collect);
  co_return found;
}

}  // namespace kestrium::controller

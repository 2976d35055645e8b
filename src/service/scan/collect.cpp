// SPDX-License-Identifier: Apache-2.0
#include "service/scan/collect.h"

#include "service/base/cgminer_api.h"
#include "service/base/fan_out.h"
#include "service/reading/reading.h"
#include "service/scan/local_failure.h"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

namespace kestrium::service {
namespace {

using nlohmann::json;

// Probes a group of addresses and fills in the record of a machine that was found. getStat gathers
// results by index and turns them into records after the whole group has finished. CompleteRecord
// sends these commands in array order, one after another, and then adds the reading; a command
// wrapped by RetryingLocal can be passed to it.
constexpr std::array<std::string_view, 4> kCgminerCommands = {"stats", "summary", "pools", "devdetails"};

}  // namespace

awaitable<std::vector<json>> getStat(const std::vector<std::string>& group, AddressTask task) {
  std::vector<std::optional<json>> results(group.size());
  std::exception_ptr failure;
  const FanOutTask probe = [&group, &task, &results](std::size_t i) -> awaitable<void> {
    // Writing to the address's own slot keeps the group's order, whichever probe finishes first.
    results[i] = co_await task(group[i]);
  };
  const FanOutFailure keepFirst = [&failure](std::exception_ptr thrown) {
    if (!failure) failure = thrown;
  };
  co_await FanOut(group.size(), group.size(), probe, keepFirst);
  if (failure) std::rethrow_exception(failure);

  std::vector<json> records;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (!results[i]) continue;
    (*results[i])["ip"] = group[i];
    records.push_back(std::move(*results[i]));
  }
  co_return records;
}

// The attempt refers to the command stored in the returned function, so that function must outlive
// the awaitable it gives. The three arguments are copied anew for each attempt.
CgminerCommandFn RetryingLocal(CgminerCommandFn command) {
  return [command = std::move(command)](std::string address, std::string name, std::string argument) {
    return RetryLocal<json>([&command, address = std::move(address), name = std::move(name),
                             argument = std::move(argument)] { return command(address, name, argument); });
  };
}

awaitable<void> CompleteRecord(json& record, std::string address, CgminerCommandFn command, json* errors) {
  std::optional<std::string_view> unreachable;  // the command after which the machine was not reached
  for (const std::string_view name : kCgminerCommands) {
    if (unreachable) {
      if (errors) (*errors)[std::string(name)] = "not sent: \"" + std::string(*unreachable) + "\" did not reach the machine";
      continue;
    }
    auto reply = co_await command(address, std::string(name), "");
    if (reply) {
      record[std::string(name)] = std::move(*reply);
      continue;
    }
    if (errors) (*errors)[std::string(name)] = reply.error().text;
    // From here on nothing more is sent: if "summary" does not reach the machine, "pools" and
    // "devdetails" are just noted in errors, and the "stats" reply stays in the record.
    if (!MachineAnswered(reply.error())) unreachable = name;
  }
  AddReading(record);
}

}  // namespace kestrium::service

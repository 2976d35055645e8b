// SPDX-License-Identifier: Apache-2.0
// The steps both status collections share (the WebSocket scans' and the one-shot scans'):
// probing a group of addresses at once, and reading a found machine's cgminer replies.
#pragma once

#include "common/result.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;

// The kr5 status page both collections read: data {"temperature", "fanSpeed"}.
inline constexpr std::string_view kTempAndSpeedPath = "/api/v1/systemInfo/tempAndSpeed";

// What one address yields: the machine's record, or nothing when no machine answered there.
using AddressTask = std::function<awaitable<std::optional<nlohmann::json>>(std::string address)>;

// Starts `task` for every address of `group` before taking any result, and gives the records in
// the group's address order, each with "ip" set to its address; addresses that yielded nothing
// are left out. Returns once every address is done. An exception in a task is a bug: it is
// rethrown once the whole group is done.
awaitable<std::vector<nlohmann::json>> getStat(const std::vector<std::string>& group, AddressTask task);

// A cgminer command helper (address, command, argument): the service one or the controller one.
using CgminerCommandFn =
    std::function<awaitable<common::Result<nlohmann::json>>(std::string, std::string, std::string)>;

// `command`, tried again while it fails for a local reason (RetryLocal).
CgminerCommandFn RetryingLocal(CgminerCommandFn command);

// Completes a found machine's record, the one place every collection (the scans, the refresh, the
// one-shot scans, the live read of one machine, the watch) does: runs "stats", "summary", "pools"
// and "devdetails" in this order with an empty argument and stores each reply whole under the
// command's name, then adds the machine's "reading" (service/reading/reading.h). Each command stands on its own: one whose
// reply was of no use (empty, not JSON, cut short, too large) is left out and the next one runs;
// one that did not reach the machine (no connection, a time limit) ends the reads, as the next
// commands would fail the same way. With `errors`, each command left out gets why under its
// name.
awaitable<void> CompleteRecord(nlohmann::json& record, std::string address, CgminerCommandFn command,
                               nlohmann::json* errors = nullptr);

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// The cgminer API replies of a machine: "stats", "summary", "pools" and "devdetails", each with
// its STATUS section, built from the machine's state. Hash rates are in MH/s.
#pragma once

#include "machine.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::farmsim {

// The reply to `command`; an error reply for a command the machine does not know.
nlohmann::ordered_json CgminerReply(const Machine& machine, std::string_view command, std::time_t now);

// The command named in a request, or "" when the request is not a JSON object with one.
std::string CgminerCommand(std::string_view request);

// Index of the byte that ends the first complete JSON object of `text`, if there is one yet:
// a request carries no terminator, so its end is where its braces balance.
std::optional<std::size_t> JsonObjectEnd(std::string_view text);

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// Scan sessions from a test's side: one WebSocket scan read to its end, and what its messages and
// the program's stdout lines show.
#pragma once

#include "http/context.h"
#include "support/ws_client.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::test {

// More than any scan sends: a /16 is 656 groups.
inline constexpr int kMaxScanMessages = 700;

struct ScanReceived {
  std::vector<nlohmann::json> messages;
  std::vector<http::MessageType> types;
  WsEnd end = WsEnd::kNone;
};

// Sends one request and reads until the server ends the session.
ScanReceived ScanSession(std::uint16_t port, std::string_view path, std::string_view request,
                         http::MessageType type = http::MessageType::kText);

std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix);
// The addresses of the per-address lines "<127.1.x.y>  <local date and time> <zone>", in order.
std::vector<std::string> ProbedAddresses(const std::string& text);

// The "ip" of every record of a progress message, in order.
std::vector<std::string> DeviceIps(const nlohmann::json& message);
std::vector<int> ProgressValues(const ScanReceived& received);

// The names of a record's members.
std::set<std::string> MemberNames(const nlohmann::json& record);

// prefix + first ... prefix + last, e.g. AddressRange("127.1.1.", 0, 9).
std::vector<std::string> AddressRange(std::string_view prefix, int first, int last);

}  // namespace kestrium::test

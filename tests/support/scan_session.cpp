// SPDX-License-Identifier: Apache-2.0
#include "support/scan_session.h"

#include <regex>
#include <sstream>

namespace kestrium::test {

using nlohmann::json;

// Runs one scan over a WebSocket and offers helpers that reduce its JSON messages, and a program's
// text output, to plain lists and sets a test can compare. The messages and types vectors grow
// together, so equal indexes belong to the same message. The end value is filled in only when a
// read fails; it stays kNone if connecting or sending fails, or if kMaxScanMessages is reached
// first.
ScanReceived ScanSession(std::uint16_t port, std::string_view path, std::string_view request,
                         http::MessageType type) {
  ScanReceived received;
  WsClient ws;
  if (ws.Connect(port, path) != 101 || !ws.Send(type, request)) return received;
  for (int i = 0; i < kMaxScanMessages; ++i) {
    WsReceived message = ws.Read();
    if (!message.ok) {
      received.end = message.end;
      break;
    }
    received.messages.push_back(json::parse(message.data));
    received.types.push_back(message.type);
  }
  return received;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but the final newline adds none.
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  std::vector<std::string> kept;
  for (const std::string& line : Lines(text)) {
    if (line.starts_with(prefix)) kept.push_back(line);
  }
  return kept;
}

std::vector<std::string> ProbedAddresses(const std::string& text) {
  // The whole line must match, with two spaces after the address and six fraction digits in the
  // time; other lines are skipped. Group 1 is the address alone.
  static const std::regex kLine(
      R"(^(127\.1\.\d+\.\d+)  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} [+-]\d{4} \S+$)");
  std::vector<std::string> probed;
  for (const std::string& line : Lines(text)) {
    std::smatch match;
    if (std::regex_match(line, match, kLine)) probed.push_back(match[1]);
  }
  return probed;
}

std::vector<std::string> DeviceIps(const json& message) {
  std::vector<std::string> ips;
  // The message is const, so [] cannot add a missing member: "data" and "devices" must be present.
  for (const json& device : message["data"]["devices"]) ips.push_back(device["ip"]);
  return ips;
}

std::vector<int> ProgressValues(const ScanReceived& received) {
  std::vector<int> values;
  for (const json& message : received.messages) values.push_back(message["data"]["progress"]);
  return values;
}

std::set<std::string> MemberNames(const json& record) {
  std::set<std::string> names;
  for (const auto& [name, value] : record.items()) names.insert(name);
  return names;
}

std::vector<std::string> AddressRange(std::string_view prefix, int first, int last) {
  std::vector<std::string> list;
  // Both ends are included and numbers are not padded: 9 to 11 gives three entries. A first above
  // last gives none.
  for (int i = first; i <= last; ++i) list.push_back(std::string(prefix) + std::to_string(i));
  return list;
}

}  // namespace kestrium::test

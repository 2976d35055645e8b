// SPDX-License-Identifier: Apache-2.0
#include "dialect.h"

#include <array>

namespace kestrium::farmsim {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 11> kNames = {
    "clean",      "missingCommas", "bareNan",   "escapedQuote", "rawNewline", "trailingBytes",
    "emptyReply", "closeNoNul",    "lineReply", "lineRequest",  "ghsOnly",
};

// A text member set to a marker before the reply is written, and the raw bytes the marker (with
// its quotes) becomes afterwards.
struct Raw {
  std::string marker;
  std::string bytes;
};

std::string dump(const ordered_json& reply) {
  return reply.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Sets each marker into `member` of `object`, writes the reply, then swaps the raw bytes in.
std::string withRaw(ordered_json& reply, ordered_json& object, const std::vector<std::pair<std::string, Raw>>& members) {
  for (const auto& [member, raw] : members) object[member] = raw.marker;
  std::string text = dump(reply);
  for (const auto& [member, raw] : members) text = replaceAll(std::move(text), "\"" + raw.marker + "\"", raw.bytes);
  return text;
}

// The summary's hash rates in GH/s under the names that replace "MHS 5s" and "MHS av"; the other
// "MHS" members go.
void ghsOnly(ordered_json& summary) {
  ordered_json kept = ordered_json::object();
  for (auto& [name, value] : summary.items()) {
    if (name == "MHS 5s" || name == "MHS av") {
      kept["GHS" + name.substr(3)] = value.get<double>() / 1000;
    } else if (!name.starts_with("MHS ")) {
      kept[name] = value;
    }
  }
  summary = std::move(kept);
}

}  // namespace

const std::vector<std::string_view>& DialectNames() {
  static const std::vector<std::string_view> kList(kNames.begin(), kNames.end());
  return kList;
}

std::string_view DialectName(Dialect dialect) { return kNames[static_cast<std::size_t>(dialect)]; }

std::optional<Dialect> DialectNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Dialect>(i);
  }
  return std::nullopt;
}

DialectFraming Framing(Dialect dialect, std::string_view command) {
  DialectFraming framing;
  switch (dialect) {
    case Dialect::kEmptyReply:
      framing.emptyReply = command == "summary";
      break;
    case Dialect::kCloseNoNul:
      framing.end.clear();
      break;
    case Dialect::kLineReply:
      framing.end = "\n";
      framing.holdOpen = true;
      break;
    case Dialect::kLineRequest:
      framing.requestLine = true;
      break;
    default:
      break;
  }
  return framing;
}

std::string DialectText(Dialect dialect, std::string_view command, ordered_json reply) {
  const bool summary = command == "summary" && reply.contains("SUMMARY");
  switch (dialect) {
    case Dialect::kMissingCommas:
      return command == "stats" ? replaceAll(dump(reply), "},{", "}{") : dump(reply);
    case Dialect::kBareNan:
      if (!summary) break;
      return withRaw(reply, reply["SUMMARY"][0],
                     {{"Device Hardware%", {"@nan@", "nan"}}, {"Pool Stale%", {"@-inf@", "-inf"}}});
    case Dialect::kEscapedQuote:
      if (!summary) break;
      return withRaw(reply, reply["SUMMARY"][0], {{"Version", {"@version@", R"("\'1.0.3\'")"}}});
    case Dialect::kRawNewline:
      if (command != "pools" || !reply.contains("POOLS") || reply["POOLS"].empty()) break;
      return withRaw(reply, reply["POOLS"][0], {{"Last Share Time", {"@time@", "\"0:00:02\n\""}}});
    case Dialect::kTrailingBytes:
      return summary ? dump(reply) + "\x01\x02\xff}]stray" : dump(reply);
    case Dialect::kGhsOnly:
      if (summary) ghsOnly(reply["SUMMARY"][0]);
      break;
    default:
      break;
  }
  return dump(reply);
}

}  // namespace kestrium::farmsim

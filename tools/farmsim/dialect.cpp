// SPDX-License-Identifier: Apache-2.0
#include "dialect.h"

#include <array>
#include <cstdio>
#include <optional>

namespace kestrium::farmsim {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 16> kNames = {
    "clean",      "missingCommas", "bareNan",   "escapedQuote", "rawNewline", "trailingBytes",
    "emptyReply", "closeNoNul",    "lineReply", "lineRequest",  "ghsOnly",    "textStats",
    "textSummary", "window20s",    "thsUnits",  "devs",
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

// A rate as a machine writes it when it writes it as text: two decimals ("504.56").
ordered_json rateText(double value) {
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// How a summary writes its two rates, "MHS 5s" and "MHS av", in place of its "MHS" members.
struct RateForm {
  std::string_view unit;  // "GHS" ...
  double perUnit;         // MH/s in one of the unit
  std::string_view shortWindow;
  bool text = false;
};

// The summary's "MHS 5s" and "MHS av" written in `form` (left out without one); the other "MHS"
// members go.
void rewriteRates(ordered_json& summary, const std::optional<RateForm>& form) {
  ordered_json kept = ordered_json::object();
  for (auto& [name, value] : summary.items()) {
    if (form && (name == "MHS 5s" || name == "MHS av")) {
      const double rate = value.get<double>() / form->perUnit;
      const std::string_view window = name == "MHS 5s" ? form->shortWindow : "av";
      kept[std::string(form->unit) + " " + std::string(window)] = form->text ? rateText(rate) : ordered_json(rate);
    } else if (!name.starts_with("MHS ")) {
      kept[name] = value;
    }
  }
  summary = std::move(kept);
}

// Every "GHS 5s" and "GHS av" of the stats' elements as text.
void ratesAsText(ordered_json& stats) {
  for (ordered_json& element : stats) {
    for (const char* name : {"GHS 5s", "GHS av"}) {
      if (element.contains(name)) element[name] = rateText(element[name].get<double>());
    }
  }
}

void renameMember(ordered_json& object, const std::string& from, const std::string& to) {
  ordered_json renamed = ordered_json::object();
  for (auto& [name, value] : object.items()) renamed[name == from ? to : name] = std::move(value);
  object = std::move(renamed);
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
      if (summary) rewriteRates(reply["SUMMARY"][0], RateForm{.unit = "GHS", .perUnit = 1e3, .shortWindow = "5s"});
      break;
    case Dialect::kTextStats:
      if (command == "stats" && reply.contains("STATS") && reply["STATS"].is_array()) ratesAsText(reply["STATS"]);
      if (summary) rewriteRates(reply["SUMMARY"][0], std::nullopt);
      break;
    case Dialect::kTextSummary:
      if (summary) {
        rewriteRates(reply["SUMMARY"][0], RateForm{.unit = "GHS", .perUnit = 1e3, .shortWindow = "5s", .text = true});
      }
      break;
    case Dialect::kWindow20s:
      if (summary) renameMember(reply["SUMMARY"][0], "MHS 5s", "MHS 20s");
      break;
    case Dialect::kThsUnits:
      if (summary) rewriteRates(reply["SUMMARY"][0], RateForm{.unit = "THS", .perUnit = 1e6, .shortWindow = "5s"});
      break;
    case Dialect::kDevs:
      if (command == "devdetails") renameMember(reply, "DEVDETAILS", "DEVS");
      break;
    default:
      break;
  }
  return dump(reply);
}

}  // namespace kestrium::farmsim

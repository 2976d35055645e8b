// SPDX-License-Identifier: Apache-2.0
// The ways machines in the field speak the cgminer API, one quirk per dialect, so that each can be
// shown on demand (the "dialect" fault). "clean" is the farm's own: JSON, a NUL, then close.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::farmsim {

enum class Dialect {
  kClean,
  kMissingCommas,  // "stats": no comma between the objects of "STATS" (}{)
  kBareNan,        // "summary": bare nan and -inf as values
  kEscapedQuote,   // "summary": a text member holding \' escapes
  kRawNewline,     // "pools": a raw line end inside a text (the first pool's "Last Share Time")
  kTrailingBytes,  // "summary": stray bytes between the object and the NUL
  kEmptyReply,     // "summary": nothing but the NUL
  kCloseNoNul,     // every reply: the object, then the connection closes, no NUL
  kLineReply,      // every reply: the object and a line end; the connection stays open
  kLineRequest,    // answers only once the command is followed by a line end
  kGhsOnly,        // "summary": hash rates only as "GHS 5s" and "GHS av", in GH/s
  kTextStats,      // "stats": "GHS 5s" and "GHS av" as texts ("504.56"); "summary" has no rate
  kTextSummary,    // "summary": hash rates only as "GHS 5s" and "GHS av", texts in GH/s
  kWindow20s,      // "summary": the short rate as "MHS 20s" in place of "MHS 5s"
  kThsUnits,       // "summary": hash rates only as "THS 5s" and "THS av", in TH/s
  kDevs,           // "devdetails": the devices listed under "DEVS" in place of "DEVDETAILS"
};

// The control API's names, in the order above.
const std::vector<std::string_view>& DialectNames();
std::string_view DialectName(Dialect dialect);
std::optional<Dialect> DialectNamed(std::string_view name);

// How the machine frames one exchange.
struct DialectFraming {
  bool requestLine = false;  // waits for a line end after the command before it answers
  bool emptyReply = false;   // the reply is its end alone
  std::string end = std::string(1, '\0');  // written after the reply
  bool holdOpen = false;     // the connection stays open after the reply until the client closes it
};
DialectFraming Framing(Dialect dialect, std::string_view command);

// The reply to `command` as text, written the dialect's way.
std::string DialectText(Dialect dialect, std::string_view command, nlohmann::ordered_json reply);

}  // namespace kestrium::farmsim

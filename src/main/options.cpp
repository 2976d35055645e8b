// SPDX-License-Identifier: Apache-2.0
#include "main/options.h"

#include "common/result.h"
#include "service/watch/watch_range.h"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <charconv>
#include <optional>

namespace kestrium::main {
namespace {

// What a value option does with its text: stores it, or gives why it is refused.
using Setter = common::Result<void> (*)(Options&, std::string_view);

// One row of the option table. Each row fills either field or set: ParseOptions tests set first
// and otherwise writes through field, so a row with neither would write through a null member
// pointer.
struct Flag {
  std::string_view name;
  std::string_view usage;
  bool Options::*field = nullptr;  // a boolean option
  Setter set = nullptr;            // an option with a value
  std::string_view valueName = {};
};

common::Result<void> addWatch(Options& options, std::string_view range) {
  // Parsed only to refuse a bad range at once. The text is what is kept, and ParseOptions expands
  // all ranges together at the end.
  if (auto list = service::WatchRange(range); !list) return list.error();
  options.watchRanges.emplace_back(range);
  return {};
}

common::Result<void> addCurtail(Options& options, std::string_view text) {
  auto window = service::ParseCurtailWindow(text);
  if (!window) return window.error();
  // Repeated options add up, unlike -every, where the last one wins.
  options.curtailWindows.push_back(std::move(*window));
  return {};
}

common::Result<void> setEvery(Options& options, std::string_view text) {
  auto every = service::WatchEvery(text);
  if (!every) return every.error();
  options.every = *every;
  return {};
}

common::Result<void> setMetrics(Options& options, std::string_view text) {
  const common::Error bad = common::MakeError("want ADDRESS:PORT, such as 127.0.0.1:9464 or [::1]:9464");
  // The last colon, because an IPv6 address has its own: "[::1]:9464" splits into "[::1]" and
  // "9464".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return bad;
  std::string_view address = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  if (address.starts_with('[') && address.ends_with(']')) address = address.substr(1, address.size() - 2);
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(std::string(address), ec);
  // IPv6 needs its brackets. In "::1:9464" the port could just as well be the last group of the
  // address.
  if (ec || (parsed.is_v6() && !text.starts_with('['))) return bad;
  unsigned port = 0;
  const auto [end, failed] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The whole text must be digits: "94x" stops early and a huge number reports a range error. The
  // limits keep the cast to 16 bits exact, so 65535 passes while 0 and 65536 do not.
  if (failed != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) return bad;
  options.metrics = ListenAddress{.address = parsed.to_string(), .port = static_cast<std::uint16_t>(port)};
  return {};
}

common::Result<void> setApi(Options& options, std::string_view text) {
  if (text != "on" && text != "off") return common::MakeError("want on or off");
  options.api = text == "on";
  return {};
}

common::Result<void> setTokenFile(Options& options, std::string_view path) {
  if (path.empty()) return common::MakeError("want a file's path");
  // Only the path is noted here; MetricsAccess reads the file later.
  options.metricsTokenFile = path;
  return {};
}

// The one list behind both parsing and help: a new option needs a row here, and Usage prints the
// rows in this order.
constexpr std::array kFlags{
    Flag{.name = "api",
         .usage = "off: no page, API or window on 127.0.0.1:38762; the watch, the metrics and the IP reports only "
                  "(default on)",
         .set = setApi,
         .valueName = "on|off"},
    Flag{.name = "curtail",
         .usage = "with -watch: puts the watched machines to sleep every day from HH:MM to HH:MM (local time), "
                  "keeps them asleep and wakes them at the end (may be given more than once)",
         .set = addCurtail,
         .valueName = "HH:MM-HH:MM"},
    Flag{.name = "d", .usage = "enables the debug mode", .field = &Options::debug},
    Flag{.name = "every",
         .usage = "the watch reads its machines every DURATION (Ns, Nm or Nh; 1m to 24h; default 5m)",
         .set = setEvery,
         .valueName = "DURATION"},
    Flag{.name = "headless",
         .usage = "serves the page and its API without a window, until interrupted",
         .field = &Options::headless},
    Flag{.name = "metrics",
         .usage = "serves GET /metrics alone on a second listener too (a token file is needed off loopback)",
         .set = setMetrics,
         .valueName = "ADDRESS:PORT"},
    Flag{.name = "metrics-token-file",
         .usage = "the metrics listener serves only requests with \"Authorization: Bearer\" and the token in PATH",
         .set = setTokenFile,
         .valueName = "PATH"},
    Flag{.name = "watch",
         .usage = "watches the machines of RANGE (A.B.C.D/N or A.B.C.D-E.F.G.H; may be given more than once)",
         .set = addWatch,
         .valueName = "RANGE"},
};

// Takes just these spellings; others, such as "yes" or "tRUE", give nullopt, which the caller
// reports as a parse error.
std::optional<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// Names must match in full, with no abbreviations. The pointer leads into the constant table and
// stays valid; null means unknown.
const Flag* findFlag(std::string_view name) {
  for (const Flag& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

Options defaults() { return Options{}; }

// Marks the result so that main quits. Plain defaults(), returned for other mistakes, lets the
// program start as if no options had been given.
Options refusedOptions() {
  Options refused = defaults();
  refused.refused = true;
  return refused;
}

}  // namespace

std::string Usage(std::string_view program) {
  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const Flag& flag : kFlags) {
    text += "  -";
    text += flag.name;
    // Only options with a value show its name, as in "-every DURATION".
    if (flag.set != nullptr) {
      text += ' ';
      text += flag.valueName;
    }
    // One-letter names keep their usage on the same line, longer ones get a line of their own.
    text += flag.name.size() == 1 ? "\t" : "\n    \t";
    text += std::string(flag.usage) + "\n";
  }
  return text;
}

// Reads the words from left to right and stores each option as it comes. The first mistake prints
// its reason and the usage, and everything read so far is dropped. Checks that involve several
// options wait until all words are read, so their order does not matter.
Options ParseOptions(std::string_view program, std::span<const std::string> args, std::ostream& err) {
  Options options = defaults();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" ends the options as well. Whatever follows is ignored.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first word that is not an option
    std::string_view word = arg;
    word.remove_prefix(word.starts_with("--") ? 2 : 1);
    if (word.empty()) break;  // "--" ends the options
    // Catches three dashes, as in "---d", and a missing name, as in "-=1".
    if (word[0] == '-' || word[0] == '=') {
      err << "bad flag syntax: " << arg << "\n" << Usage(program);
      return defaults();
    }
    // Splits at the first "=" only, so a value may contain more of them. Without one, substr takes
    // the whole word as the name.
    const auto equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const Flag* flag = findFlag(name);
    if (flag == nullptr) {
      // Asking for help prints the usage without an error line.
      if (name != "h" && name != "help") err << "flag provided but not defined: -" << name << "\n";
      err << Usage(program);
      return defaults();
    }
    if (flag->set != nullptr) {
      std::string_view value;
      if (equals != std::string_view::npos) {
        value = word.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // Takes the next word whatever it looks like, even one with a dash: "-metrics -d" tries
        // "-d" as the address. The increment keeps the loop from reading it again.
        value = args[++i];
      } else {
        err << "flag needs an argument: -" << name << "\n" << Usage(program);
        return defaults();
      }
      if (auto set = flag->set(options, value); !set) {
        err << "invalid value \"" << value << "\" for flag -" << name << ": " << set.error().text << "\n"
            << Usage(program);
        // A bad -curtail stops the program; a bad value for another option falls back to the
        // defaults.
        return flag->set == addCurtail ? refusedOptions() : defaults();
      }
      continue;
    }
    // A boolean never takes the next word: "-d false" turns debug on, and "false" then ends the
    // options. Turning it off needs "-d=false".
    bool value = true;
    if (equals != std::string_view::npos) {
      const auto parsed = parseBool(word.substr(equals + 1));
      if (!parsed) {
        err << "invalid boolean value \"" << word.substr(equals + 1) << "\" for -" << name << ": parse error\n"
            << Usage(program);
        return defaults();
      }
      value = *parsed;
    }
    options.*(flag->field) = value;
  }
  // Each range fits; all of them together must too.
  auto list = service::WatchList(options.watchRanges);
  if (!list) {
    err << "invalid value for flag -watch: " << list.error().text << "\n" << Usage(program);
    return defaults();
  }
  options.watchList = std::move(*list);
  if (!options.metricsTokenFile.empty() && !options.metrics) {
    err << "flag -metrics-token-file needs -metrics ADDRESS:PORT: no listener would take the token\n"
        << Usage(program);
    return refusedOptions();
  }
  // Looks at the expanded list, so it must come after watchList is filled above.
  if (!options.curtailWindows.empty() && options.watchList.empty()) {
    err << "flag -curtail needs -watch RANGE: it curtails the watched machines\n" << Usage(program);
    return refusedOptions();
  }
  return options;
}

}  // namespace kestrium::main

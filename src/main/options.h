// SPDX-License-Identifier: Apache-2.0
// The command line: "-d" (debug mode of the window), "-headless" (serve without a window),
// "-api off" (no operator listener), the watch ("-watch RANGE", more than once, and "-every
// DURATION"), its curtailment windows ("-curtail HH:MM-HH:MM", more than once) and the metrics listener ("-metrics ADDRESS:PORT", "-metrics-token-file PATH"). A
// value follows its option as the next word or after "=". A bad option or value prints a
// complaint and the usage, and start-up goes on as if no option was given; "-h" and "-help" print
// the usage and go on the same way. A token file without a metrics listener is refused the same
// way, but the program must then stop (`refused`): it was asked to protect something it would
// not serve. A bad -curtail window, or -curtail without -watch, is refused the same way: a site
// server asked to curtail must not run its farm through the windows. Words after the first one that is not an option are ignored.
#pragma once

#include "service/curtail/window.h"
#include "service/watch/limits.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::main {

// -metrics ADDRESS:PORT, an IPv4 address or an IPv6 one in brackets.
struct ListenAddress {
  std::string address;
  std::uint16_t port = 0;
};

struct Options {
  bool debug = false;
  bool headless = false;
  bool api = true;  // the operator listener on 127.0.0.1:38762 (and with it the page and the window)
  std::vector<std::string> watchRanges;  // as given; each parses and together they fit the bound
  std::vector<std::string> watchList;    // their addresses (service::WatchList)
  std::chrono::seconds every = service::kDefaultWatchEvery;
  std::vector<service::CurtailWindow> curtailWindows;
  std::optional<ListenAddress> metrics;
  std::string metricsTokenFile;
  bool refused = false;  // the options may not start the program (exit status 3)
};

std::string Usage(std::string_view program);

// Parses the words after the program path; complaints and usage go to `err`.
Options ParseOptions(std::string_view program, std::span<const std::string> args, std::ostream& err);

}  // namespace kestrium::main

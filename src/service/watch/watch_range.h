// SPDX-License-Identifier: Apache-2.0
// The command line of the watch: its address ranges and its interval.
#pragma once

#include "common/result.h"

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::service {

// The addresses of one range, ascending: "A.B.C.D/N" (every address of the IPv4 block) or
// "A.B.C.D-E.F.G.H" (both ends included, either end first). Errors name the range as written.
common::Result<std::vector<std::string>> WatchRange(std::string_view range);

// Every address of all `ranges`, each once, in the order the ranges name them; an error for the
// first range that does not parse, or when they hold more than kMaxWatchAddresses in all.
common::Result<std::vector<std::string>> WatchList(std::span<const std::string> ranges);

// "Ns", "Nm" or "Nh" (N a whole number), from kMinWatchEvery to kMaxWatchEvery.
common::Result<std::chrono::seconds> WatchEvery(std::string_view text);

}  // namespace kestrium::service

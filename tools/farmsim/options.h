// SPDX-License-Identifier: Apache-2.0
// The command line: the farm's layout and control port, or the "report" subcommand that sends
// one IP report datagram. Every address must lie inside 127.0.0.0/8.
#pragma once

#include "common/result.h"
#include "drift.h"
#include "preset.h"
#include "upgrade.h"

#include <boost/asio/ip/udp.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrium::farmsim {

struct FarmOptions {
  Layout layout;
  std::uint16_t controlPort = 0;
  DriftSettings drift;
  UpgradeSettings upgrade;
};

struct ReportOptions {
  std::string payload;
  boost::asio::ip::udp::endpoint to;
  // The address to send from (any port); unset: the system's choice.
  std::optional<boost::asio::ip::address_v4> from;
};

// `args` excludes the program name (and, for a report, the word "report").
common::Result<FarmOptions> ParseFarmOptions(std::span<const std::string_view> args);
common::Result<ReportOptions> ParseReportOptions(std::span<const std::string_view> args);

extern const std::string_view kUsage;

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// The local network the computer sits in, so that the page can propose a range to scan: the
// first IPv4 address that is neither loopback nor unspecified, walking the interfaces in the
// system's order, gives the subnet's first and last address and its prefix length.
#pragma once

#include "common/line_sink.h"
#include "common/result.h"
#include "platform/platform.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrium::service {

using common::Result;

// The local subnet; start and end are dotted texts.
struct NetInfo {
  std::string start;
  std::string end;
  int ones = 0;  // the mask's prefix length; 0 when its one bits are not one leading run

  bool operator==(const NetInfo&) const = default;
};

// The JSON object {"end","ones","start"}.
nlohmann::json ToJson(const NetInfo& info);

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// The subnet of the first suitable address, or none; errors come from the system's lists.
Result<std::optional<NetInfo>> LocalAddresses(common::LineSink& lines);

// The walk behind LocalAddresses over given lists. Writes "<name>: <address> (<mask>)" for the
// address it reports on `lines`. Address entries that do not parse are skipped.
std::optional<NetInfo> firstLocalNetwork(const std::vector<platform::NetworkInterface>& interfaces,
                                         const std::vector<platform::Adapter>& adapters, common::LineSink& lines);

// The system's IPv4 adapters with their addresses.
Result<std::vector<platform::Adapter>> getAdapterList();

// The text of a fixed NUL-padded field: every NUL byte dropped, wherever it stands.
std::string sizeByte2String(const std::array<char, 16>& field);

// The last address of the subnet that starts at `start` with `mask`.
Ipv4Bytes getFinish(const Ipv4Bytes& start, const Ipv4Bytes& mask);

}  // namespace kestrium::service

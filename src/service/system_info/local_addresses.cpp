// SPDX-License-Identifier: Apache-2.0
#include "service/system_info/local_addresses.h"

#include <boost/url/ipv4_address.hpp>
#include <nlohmann/json.hpp>

#include <bit>

namespace kestrium::service {

namespace {

std::uint32_t toNumber(const Ipv4Bytes& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

Ipv4Bytes toBytes(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
          static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

std::string toText(const Ipv4Bytes& bytes) {
  return boost::urls::ipv4_address(bytes).to_string();
}

int prefixLength(std::uint32_t mask) {
  const int ones = std::countl_one(mask);
  return std::popcount(mask) == ones ? ones : 0;
}

std::optional<NetInfo> networkOf(const std::string& interfaceName, const platform::AdapterAddress& entry,
                                 common::LineSink& lines) {
  const std::string addressText = sizeByte2String(entry.address);
  const auto address = boost::urls::parse_ipv4_address(addressText);
  if (!address || address->is_loopback() || address->is_unspecified()) return std::nullopt;
  const std::string maskText = sizeByte2String(entry.mask);
  const auto mask = boost::urls::parse_ipv4_address(maskText);
  if (!mask) return std::nullopt;

  const Ipv4Bytes maskBytes = mask->to_bytes();
  const Ipv4Bytes start = toBytes(address->to_uint() & mask->to_uint());
  lines.Out(interfaceName + ": " + addressText + " (" + maskText + ")\n");
  return NetInfo{toText(start), toText(getFinish(start, maskBytes)), prefixLength(mask->to_uint())};
}

}  // namespace

nlohmann::json ToJson(const NetInfo& info) {
  return {{"end", info.end}, {"ones", info.ones}, {"start", info.start}};
}

Result<std::optional<NetInfo>> LocalAddresses(common::LineSink& lines) {
  auto interfaces = platform::Interfaces();
  if (!interfaces) return interfaces.error();
  auto adapters = getAdapterList();
  if (!adapters) return adapters.error();
  return firstLocalNetwork(*interfaces, *adapters, lines);
}

std::optional<NetInfo> firstLocalNetwork(const std::vector<platform::NetworkInterface>& interfaces,
                                         const std::vector<platform::Adapter>& adapters, common::LineSink& lines) {
  for (const auto& networkInterface : interfaces) {
    for (const auto& adapter : adapters) {
      if (adapter.index != networkInterface.index) continue;
      for (const auto& entry : adapter.addresses) {
        if (auto info = networkOf(networkInterface.name, entry, lines)) return info;
      }
    }
  }
  return std::nullopt;
}

Result<std::vector<platform::Adapter>> getAdapterList() { return platform::AdapterList(); }

std::string sizeByte2String(const std::array<char, 16>& field) {
  std::string text;
  for (const char byte : field) {
    if (byte != '\0') text.push_back(byte);
  }
  return text;
}

Ipv4Bytes getFinish(const Ipv4Bytes& start, const Ipv4Bytes& mask) {
  const std::uint32_t maskNumber = toNumber(mask);
  return toBytes((toNumber(start) & maskNumber) | ~maskNumber);
}

}  // namespace kestrium::service

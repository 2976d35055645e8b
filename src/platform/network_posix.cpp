// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace kestrium::platform {

namespace {

// Lists the system's network interfaces and the IPv4 addresses they carry. Interfaces takes pairs
// of index and name from if_nameindex; AdapterList walks the getifaddrs list, resolves each label
// to an interface index and groups the addresses under it. Both hold the system's list in a
// unique_ptr, so it is freed on every return, and both give their results by ascending index.
common::Error systemError(const char* call, int error) {
  return common::MakeError(std::string(call) + ": " + std::strerror(error));
}

// IPv4 labels such as "eth0:1" name an address of "eth0", not an interface of their own.
unsigned indexOfLabel(const char* label) {
  std::string name(label);
  if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  return if_nametoindex(name.c_str());
}

std::array<char, 16> textField(const sockaddr* address) {
  std::array<char, 16> field{};
  if (address != nullptr && address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, field.data(), field.size());
  }
  return field;
}

}  // namespace

Result<std::vector<NetworkInterface>> Interfaces() {
  std::unique_ptr<struct if_nameindex, decltype(&if_freenameindex)> list(if_nameindex(),
                                                                   &if_freenameindex);
  if (!list) return systemError("if_nameindex", errno);
  std::vector<NetworkInterface> interfaces;
  // The array has no count; an entry with index 0 ends it.
  for (const struct if_nameindex* entry = list.get(); entry->if_index != 0; ++entry) {
    interfaces.push_back({static_cast<int>(entry->if_index), entry->if_name});
  }
  std::stable_sort(interfaces.begin(), interfaces.end(),
                   [](const auto& a, const auto& b) { return a.index < b.index; });
  return interfaces;
}

Result<std::vector<Adapter>> AdapterList() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return systemError("getifaddrs", errno);
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);

  // Keyed by index so that the list comes out in the interfaces' order; addresses keep the
  // system's order within an adapter.
  std::map<int, std::vector<AdapterAddress>> byIndex;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    // An interface without any IPv4 address gets no map entry, so it is absent from the adapter
    // list though Interfaces may name it.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned index = indexOfLabel(entry->ifa_name);
    // if_nametoindex gives 0 when no interface has that name, for example one removed since the
    // list was taken.
    if (index == 0) continue;
    byIndex[static_cast<int>(index)].push_back(
        {textField(entry->ifa_addr), textField(entry->ifa_netmask)});
  }

  std::vector<Adapter> adapters;
  adapters.reserve(byIndex.size());
  for (auto& [index, addresses] : byIndex) adapters.push_back({index, std::move(addresses)});
  return adapters;
}

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/text_windows.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrium::platform {

namespace {

// Lists the network adapters through the IP Helper library, which fills a byte buffer with records
// linked by pointers. adapterInfo fetches the IPv4 list for AdapterList, which copies it out and
// sorts it by index; Interfaces makes its own query and keeps the system's order. Both queries
// enlarge the buffer when the system reports it too small, and both treat "no data" as an empty
// list. Other failures become errors with the system's message.
constexpr ULONG kFirstAdapterBuffer = 1000;

common::Error systemError(const char* call, unsigned long code) {
  return common::MakeError(std::string(call) + ": " + SystemMessage(code));
}

// The parameter accepts only arrays of exactly 16 characters, so the fixed-size copy cannot read
// past the source.
std::array<char, 16> textField(const char (&field)[16]) {
  std::array<char, 16> copy{};
  std::memcpy(copy.data(), field, copy.size());
  return copy;
}

// GetAdaptersInfo with a buffer of 1,000 bytes, then once more with the size it asked for.
Result<std::vector<unsigned char>> adapterInfo() {
  std::vector<unsigned char> buffer(kFirstAdapterBuffer);
  ULONG size = static_cast<ULONG>(buffer.size());
  DWORD status = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  if (status == ERROR_BUFFER_OVERFLOW) {
    // After the overflow, size holds the length the system needs.
    buffer.assign(size, 0);
    status = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  }
  // No adapter but loopback (which the query leaves out): an empty list, as on a machine whose
  // adapters are all unconnected, not a failure.
  if (status == ERROR_NO_DATA) return std::vector<unsigned char>{};
  if (status != ERROR_SUCCESS) return systemError("GetAdaptersInfo", status);
  return buffer;
}

}  // namespace

Result<std::vector<NetworkInterface>> Interfaces() {
  // Only index and name are used, so the address lists are left out to keep the reply small.
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_UNICAST;
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: a few attempts, each with the size last asked for.
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    // Passed in as the buffer's length and, on overflow, set to the length needed, so it is taken
    // afresh from the buffer each time.
    ULONG size = static_cast<ULONG>(buffer.size());
    status = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (status == ERROR_BUFFER_OVERFLOW) buffer.assign(size, 0);
  }
  if (status == ERROR_NO_DATA) return std::vector<NetworkInterface>{};
  if (status != ERROR_SUCCESS) return systemError("GetAdaptersAddresses", status);
  std::vector<NetworkInterface> interfaces;
  for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
       entry = entry->Next) {
    // IfIndex is 0 on an interface without IPv4; its IPv6 index is used then.
    const int index = static_cast<int>(entry->IfIndex != 0 ? entry->IfIndex : entry->Ipv6IfIndex);
    interfaces.push_back({index, Utf8(entry->FriendlyName != nullptr ? entry->FriendlyName : L"")});
  }
  return interfaces;
}

Result<std::vector<Adapter>> AdapterList() {
  auto buffer = adapterInfo();
  if (!buffer) return buffer.error();
  std::vector<Adapter> adapters;
  // An empty buffer stands for no adapters and holds no record to walk.
  if (buffer->empty()) return adapters;
  for (auto* entry = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer->data()); entry != nullptr;
       entry = entry->Next) {
    Adapter adapter{static_cast<int>(entry->Index), {}};
    // The first address is a member of the record itself and only later ones are linked, so each
    // adapter yields at least one entry.
    for (const IP_ADDR_STRING* address = &entry->IpAddressList; address != nullptr;
         address = address->Next) {
      adapter.addresses.push_back({textField(address->IpAddress.String), textField(address->IpMask.String)});
    }
    adapters.push_back(std::move(adapter));
  }
  // The system's list need not be in index order, which callers of AdapterList are promised.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const auto& a, const auto& b) { return a.index < b.index; });
  return adapters;
}

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
// Address lists: a CIDR text gives a block of at most kMaxScanAddresses distinct addresses in
// ascending order, or an error; a range gives addresses of its two first octets, in order, or
// nothing.
#include "service/scan/address_list.h"
#include "fuzz_check.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// An address text as bytes, for ordering (IPv4 or IPv6, whichever the block is).
std::string addressBytes(const std::string& text) {
  unsigned char bytes[16] = {};
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 4);
  FUZZ_CHECK(inet_pton(AF_INET6, text.c_str(), bytes) == 1);
  return std::string(reinterpret_cast<char*>(bytes), 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrium::service;
  // Six range parameters from the first 12 bytes (signed, so that out-of-range values come up),
  // the whole input as a CIDR text.
  if (size >= 12) {
    std::int64_t parts[6];
    for (int i = 0; i < 6; ++i) {
      std::int16_t part;
      std::memcpy(&part, data + 2 * i, sizeof part);
      parts[i] = part;
    }
    const auto list = ipGenerate(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    FUZZ_CHECK(list.size() <= kMaxScanAddresses);
    const std::string prefix = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + ".";
    for (std::size_t i = 0; i < list.size(); ++i) {
      FUZZ_CHECK(list[i].starts_with(prefix));
      if (i > 0) FUZZ_CHECK(addressBytes(list[i - 1]) < addressBytes(list[i]));
    }
  }
  const auto block = hosts(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!block) return 0;
  FUZZ_CHECK(!block->empty());
  FUZZ_CHECK(block->size() <= kMaxScanAddresses);
  FUZZ_CHECK((block->size() & (block->size() - 1)) == 0);
  for (std::size_t i = 1; i < block->size(); ++i) {
    FUZZ_CHECK(addressBytes((*block)[i - 1]) < addressBytes((*block)[i]));
  }
  return 0;
}

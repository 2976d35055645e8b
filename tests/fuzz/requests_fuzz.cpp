// SPDX-License-Identifier: Apache-2.0
// Request records from request bodies and WebSocket messages: decoding any JSON value either
// fails with a text or gives a record, never a crash or an exception.
#include "common/json_text.h"
#include "fuzz_check.h"
#include "payload/requests.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrium::payload;
  auto value = kestrium::common::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  if (auto r = DecodeIPsRequest(*value); !r) FUZZ_CHECK(!r.error().text.empty());
  if (auto r = DecodeIPTypes(*value); !r) FUZZ_CHECK(!r.error().text.empty());
  if (auto r = DecodeWSCIDRScanRequest(*value); !r) FUZZ_CHECK(!r.error().text.empty());
  if (auto r = DecodeWSRangeScanRequest(*value); !r) FUZZ_CHECK(!r.error().text.empty());
  if (auto r = DecodeChangePoolsRequest(*value); !r) FUZZ_CHECK(!r.error().text.empty());
  return 0;
}

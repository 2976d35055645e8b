// SPDX-License-Identifier: Apache-2.0
// Range headers: whatever the header, the answer is the whole file, "unsatisfiable", or at most
// kMaxByteRanges non-empty ranges inside the file that together ask for no more than the file.
#include "fuzz_check.h"
#include "http/limits.h"
#include "http/static_files.h"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrium::http::RangeRequest;
  // The first two bytes give the file size: small sizes meet the edge cases most often.
  if (size < 2) return 0;
  const std::uint64_t fileSize = std::uint64_t{data[0]} << 8 | data[1];
  const std::string_view header(reinterpret_cast<const char*>(data) + 2, size - 2);
  const RangeRequest request = kestrium::http::ParseRange(header, fileSize);
  if (request.kind != RangeRequest::Kind::kRanges) {
    FUZZ_CHECK(request.ranges.empty());
    return 0;
  }
  FUZZ_CHECK(!request.ranges.empty());
  FUZZ_CHECK(request.ranges.size() <= kestrium::http::kMaxByteRanges);
  std::uint64_t total = 0;
  for (const auto& range : request.ranges) {
    FUZZ_CHECK(range.length > 0);
    FUZZ_CHECK(range.first < fileSize);
    FUZZ_CHECK(range.length <= fileSize - range.first);
    total += range.length;
  }
  FUZZ_CHECK(total <= fileSize);
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The file server behind ServeFiles: answers a request for a file or folder of a FileSystem.
// A folder is answered by its index.html, a request naming index.html is redirected to its folder
// ("./"), the content type comes from the extension (or the first bytes), and byte ranges are
// honoured. Files carry no modification time, so no Last-Modified is sent.
#pragma once

#include "http/answer.h"
#include "http/server.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrium::http {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// What a Range header asks of a file of `size` bytes. An absent, unknown or malformed header,
// too many ranges, or ranges adding up to more than the file ask for the whole file.
struct RangeRequest {
  enum class Kind { kWhole, kRanges, kUnsatisfiable };
  Kind kind = Kind::kWhole;
  std::vector<ByteRange> ranges{};
};
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

std::string_view ContentTypeOf(std::string_view name, std::span<const unsigned char> bytes);

struct FileRequest {
  std::string_view path{};      // decoded, beginning with "/"
  std::string_view rawQuery{};  // kept on redirects
  std::string_view range{};     // the Range header
  std::string_view ifRange{};   // the If-Range header
};
// For a path that `files` holds (Exists was true).
Answer ServeFile(const FileSystem& files, const FileRequest& request);

}  // namespace kestrium::http

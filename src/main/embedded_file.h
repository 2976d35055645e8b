// SPDX-License-Identifier: Apache-2.0
// A file compiled into the executable by cmake/EmbedFiles.cmake.
#pragma once

#include <span>
#include <string_view>

namespace kestrium::main {

struct EmbeddedFile {
  std::string_view name;                // slash-separated path, e.g. "static/dist/index.html"
  std::span<const unsigned char> bytes; // as stored (gzip stream for compressed sets)
};

}  // namespace kestrium::main

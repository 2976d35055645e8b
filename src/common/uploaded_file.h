// SPDX-License-Identifier: Apache-2.0
// One uploaded file of a multipart form, as the server received it and the device clients
// forward it. Its bytes lie in the request's spool file at [offset, offset + size); the spool file
// is removed when the request ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrium::common {

struct UploadedFile {
  std::string fileName;  // as the client named it
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

}  // namespace kestrium::common

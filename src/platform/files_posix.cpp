// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrium::platform {

// Opens files by path with plain fopen, and creates uniquely named ones through mkstemp, handing
// back a stdio stream that the caller has to close.
std::FILE* OpenFile(const std::filesystem::path& file, const char* mode) {
  return std::fopen(file.c_str(), mode);
}

Result<PrivateFile> CreatePrivateFile(const std::filesystem::path& folder, std::string_view prefix) {
  // mkstemp makes the file with mode 0600 and O_EXCL.
  std::string name = (folder / (std::string(prefix) + "XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (file == nullptr) {
    // Saved first, because close and unlink may overwrite errno. A valid descriptor here means
    // that fdopen failed, so the new file is removed again.
    const int error = errno;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(name.c_str());
    }
    return common::MakeError(std::generic_category().message(error));
  }
  return PrivateFile{std::filesystem::path(std::move(name)), file};
}

}  // namespace kestrium::platform

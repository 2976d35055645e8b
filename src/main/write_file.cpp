// SPDX-License-Identifier: Apache-2.0
#include "main/write_file.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace kestrium::main {
namespace {

// Writes a byte span to a file through C stdio and reports a failure as the step, the path and the
// errno message.
common::Error systemError(std::string_view what, const std::filesystem::path& file, int code) {
  return common::MakeError(std::string(what) + " " + file.string() + ": " +
                           std::generic_category().message(code));
}

}  // namespace

// fopen, unlike the C++ streams, leaves errno telling why it failed.
common::Result<void> WriteFile(const std::filesystem::path& file,
                               std::span<const std::byte> content) {
  std::FILE* out = platform::OpenFile(file, "wb");
  if (out == nullptr) return systemError("open", file, errno);
  const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  // Kept now, because fclose may change errno.
  const int writeErrno = errno;
  // Closing flushes the buffer, so a full disk may show only here. It also runs after a failed
  // write, to release the stream.
  if (std::fclose(out) != 0) return systemError("close", file, errno);
  if (!written) return systemError("write", file, writeErrno);
  return {};
}

}  // namespace kestrium::main

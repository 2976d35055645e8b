// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace kestrium::platform {

// Splits the time into whole seconds and nanoseconds and gives utimensat the same pair for access
// and modification time; a failure comes back as an error naming the file.
Result<void> SetFileTimes(const std::filesystem::path& file,
                          std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // Rounding down, not towards zero, keeps the remainder non-negative for times before 1970, as
  // utimensat requires: -0.25 s becomes -1 s and 750,000,000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  const timespec at{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
  const timespec times[2] = {at, at};
  if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
    return common::MakeError("chtimes " + file.string() + ": " +
                             std::generic_category().message(errno));
  }
  return {};
}

}  // namespace kestrium::platform

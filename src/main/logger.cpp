// SPDX-License-Identifier: Apache-2.0
#include "main/logger.h"

#include "platform/platform.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace kestrium::main {

// Puts the local time before the text, ends it with exactly one added newline if it has none, and
// writes and flushes it to standard error at once.
void LogLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp + std::string(text);
  if (!line.ends_with('\n')) line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace kestrium::main

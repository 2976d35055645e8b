// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace kestrium::platform {
namespace {

// Reads the soft limit on open files and can raise it to the hard limit, which needs no privilege;
// an unlimited value becomes the largest size_t, and 0 means the limit could not be read.
std::size_t asCount(rlim_t limit) {
  if (limit == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit);
}

}  // namespace

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If the system refuses, the old soft limit stays in force and is returned.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return asCount(limit.rlim_cur);
}

std::size_t OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return asCount(limit.rlim_cur);
}

}  // namespace kestrium::platform

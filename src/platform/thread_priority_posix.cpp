// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <sys/resource.h>
#include <unistd.h>

namespace kestrium::platform {
namespace {

// Below the other threads (0), yet not so low that other programs starve the work.
constexpr int kBackgroundNice = 5;

}  // namespace

void LowerThreadPriority() {
  // On Linux a thread id names one thread of the process.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
}

}  // namespace kestrium::platform

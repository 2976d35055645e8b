// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace kestrium::platform {
namespace {

// Checks that LowerThreadPriority raises the nice value of the calling thread and leaves the
// test's own thread as it was. Linux keeps nice values per thread, so the helper asks by thread
// id.
int ownNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(ThreadPriority, LowersTheCallingThreadOnly) {
  const int before = ownNice();
  int lowered = before;
  std::thread([&] {
    LowerThreadPriority();
    lowered = ownNice();
  }).join();
  EXPECT_GT(lowered, before);
  EXPECT_EQ(ownNice(), before);
}

}  // namespace
}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
// The robustness tests' entry: as root, the whole test program moves into a network namespace of
// its own (with only its loopback up) before any test runs, so that the program under test may
// take the fixed ports and be flooded without touching anyone else. Without root every test is
// skipped.
#include "robustness.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestrium::test {
namespace {

bool isolated = false;

// Floods hold more connections than the usual soft limit of 1,024 descriptors; the program under
// test inherits the raised limit.
void raiseOpenFileLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
  ::setrlimit(RLIMIT_NOFILE, &files);
}

bool enterOwnNetwork() {
  if (::geteuid() != 0) return false;
  if (::unshare(CLONE_NEWNET) != 0) {
    std::perror("unshare(CLONE_NEWNET)");
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  ::close(fd);
  return up;
}

}  // namespace

bool InOwnNetwork() { return isolated; }

}  // namespace kestrium::test

int main(int argc, char** argv) {
  // Before any thread starts: a namespace change applies to the calling thread only.
  kestrium::test::isolated = kestrium::test::enterOwnNetwork();
  kestrium::test::raiseOpenFileLimit();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

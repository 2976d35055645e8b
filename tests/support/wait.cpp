// SPDX-License-Identifier: Apache-2.0
#include "support/wait.h"

#include <thread>

namespace kestrium::test {

// Checks the condition before looking at the steady clock, and once more after the deadline, so a
// change during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds kStep{50};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(kStep);
  }
  return true;
}

}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
// Bounded waiting for a condition that another process or thread brings about.
#pragma once

#include <chrono>
#include <functional>

namespace kestrium::test {

// Polls `condition` every 50 ms until it holds or `limit` has passed; returns its last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace kestrium::test

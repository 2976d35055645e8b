// SPDX-License-Identifier: Apache-2.0
// The built program and the address it always serves on, for the tests that run the executable.
#pragma once

#include <chrono>
#include <string>

namespace kestrium::test {

inline const std::string kFixedBase = "http://127.0.0.1:38762";

// Waits until a program answers GET /api/v1/version on kFixedBase, at most `limit`.
bool WaitUntilServing(std::chrono::milliseconds limit = std::chrono::seconds(5));

// Waits until 127.0.0.1:38762 can be bound the way the program binds it (SO_REUSEADDR), at most
// `limit`. Earlier tests' client sockets on loopback may have been given 38762 as their local
// port; closed, they keep it in TIME_WAIT for up to a minute, and the program could not start.
bool WaitForFixedPort(std::chrono::milliseconds limit = std::chrono::seconds(90));

}  // namespace kestrium::test

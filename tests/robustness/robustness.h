// SPDX-License-Identifier: Apache-2.0
// Shared by the robustness tests: whether the test program runs in a network namespace of its
// own (root only); every test skips when it does not.
#pragma once

namespace kestrium::test {

bool InOwnNetwork();

}  // namespace kestrium::test

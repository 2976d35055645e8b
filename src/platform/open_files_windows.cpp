// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

namespace kestrium::platform {
namespace {

// Windows has no limit on open files to raise. Outgoing connections are bounded by the dynamic
// port range (49152-65535 by default, 16,384 ports), so that is the number of sockets counted on.
constexpr std::size_t kSocketsWithoutLimit = 16384;

}  // namespace

std::size_t RaiseOpenFileLimit() { return kSocketsWithoutLimit; }

std::size_t OpenFileLimit() { return kSocketsWithoutLimit; }

}  // namespace kestrium::platform

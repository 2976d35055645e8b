// SPDX-License-Identifier: Apache-2.0
// Bounds of one cgminer API exchange.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrium::cgminer {

inline constexpr std::chrono::seconds kConnectLimit{5};
// Writing the command and reading the whole reply, once connected: a machine that accepts the
// connection and never answers is given up after this.
inline constexpr std::chrono::seconds kExchangeLimit{5};
// A reply that has not ended within this many bytes is refused. A machine's largest reply ("stats"
// of a machine with several hash boards) is a few kilobytes, tens at most; a scan keeps four
// replies of every machine of a group, so the bound is kept near what machines send.
inline constexpr std::size_t kReplyLimit = 256 * 1024;

}  // namespace kestrium::cgminer

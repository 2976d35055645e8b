// Bounds of one cgminer API exchange.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrium::cgminer {

inline constexpr std::chrono::seconds kConnectLimit{5};
// Writing the command and reading the whole reply, once connected: a machine that accepts the
// connection and never answers is given up after this.
inline constexpr std::chrono::seconds kExchangeLimit{5};
// A reply without its NUL within this many bytes is refused.
inline constexpr std::size_t kReplyLimit = 8 * 1024 * 1024;

}  // namespace kestrium::cgminer

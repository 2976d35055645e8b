// Bounds of a scan.
#pragma once

#include <cstddef>

namespace kestrium::service {

// Addresses probed at once: a scan runs its list group by group, every address of a group in
// parallel, and reports once per group.
inline constexpr std::size_t kGroupSize = 100;

}  // namespace kestrium::service

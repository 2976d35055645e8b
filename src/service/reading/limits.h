// SPDX-License-Identifier: Apache-2.0
// Bounds of a machine's reading: its texts become labels of the metrics and cells of the page,
// so each is cut (common::CutText) whatever size the machine sends.
#pragma once

#include <cstddef>

namespace kestrium::service {

// Characters of a model, of a stats "Type" and of a pool's status.
inline constexpr std::size_t kMaxNameChars = 64;
// Characters of a pool's URL.
inline constexpr std::size_t kMaxPoolUrlChars = 256;
// The pools of a machine that are read: the three a machine holds, as the page shows them.
inline constexpr std::size_t kReadPools = 3;

}  // namespace kestrium::service

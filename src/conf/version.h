// SPDX-License-Identifier: Apache-2.0
// The program's version text, shown in the page title.
#pragma once

#include <string_view>

namespace kestrium::conf {

inline constexpr std::string_view Version = "V0.3.6-20220713";

}  // namespace kestrium::conf

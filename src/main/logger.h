// SPDX-License-Identifier: Apache-2.0
// The diagnostic logger: standard error, each line prefixed with the local date and time
// (YYYY/MM/DD HH:MM:SS).
#pragma once

#include <string_view>

namespace kestrium::main {

void LogLine(std::string_view text);

}  // namespace kestrium::main

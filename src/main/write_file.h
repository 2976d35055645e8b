// SPDX-License-Identifier: Apache-2.0
// Writing a whole file the way the program restores its files: created with mode 0666 less the
// umask, or truncated when it exists (keeping its mode).
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace kestrium::main {

// Fails with the system's error text, such as "open /x/y: Permission denied".
common::Result<void> WriteFile(const std::filesystem::path& file,
                               std::span<const std::byte> content);

}  // namespace kestrium::main

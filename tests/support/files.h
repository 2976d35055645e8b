// SPDX-License-Identifier: Apache-2.0
// Whole files, read and written byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrium::test {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, std::string_view content);

}  // namespace kestrium::test

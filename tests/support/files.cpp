// SPDX-License-Identifier: Apache-2.0
#include "support/files.h"

#include <fstream>
#include <iterator>

namespace kestrium::test {

// Moves whole files through binary streams, so no newline translation changes the bytes on
// Windows.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening truncates the file; the temporary stream closes before the return.
void WriteFile(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace kestrium::test

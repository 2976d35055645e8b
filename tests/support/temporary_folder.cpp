// SPDX-License-Identifier: Apache-2.0
#include "support/temporary_folder.h"

#include <random>
#include <string>
#include <system_error>

namespace kestrium::test {

namespace {

constexpr int kNameAttempts = 16;

}  // namespace

// create_directory makes the folder or finds the name taken: never a folder of someone else's.
// Only its owner may enter it, as with mkdtemp.
TemporaryFolder::TemporaryFolder() {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const auto candidate = base / ("kestrium-test-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
      path_ = candidate;
      return;
    }
    if (error) return;
  }
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace kestrium::test

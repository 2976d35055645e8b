// SPDX-License-Identifier: Apache-2.0
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away. path() is empty when it could not be made.
#pragma once

#include <filesystem>

namespace kestrium::test {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kestrium::test

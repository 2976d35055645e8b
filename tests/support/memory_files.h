// SPDX-License-Identifier: Apache-2.0
// An http::FileSystem over files held in memory, for tests of the file middleware. Folders are
// implied by the file names: {"index.html", "docs/index.html"} has the folders "" and "docs".
// Request paths follow the served tree's rule: "/" is the root, anything else loses its leading
// "/" and must then consist of non-empty parts other than "." and "..".
#pragma once

#include "http/server.h"

#include <map>
#include <string>

namespace kestrium::test {

class MemoryFiles final : public http::FileSystem {
 public:
  explicit MemoryFiles(std::map<std::string, std::string> files) : files_(std::move(files)) {}

  bool Exists(std::string_view urlPrefix, std::string_view requestPath) const override;
  common::Result<http::StaticEntry> Open(std::string_view name) const override;

 private:
  bool isFolder(std::string_view name) const;
  std::map<std::string, std::string> files_;
};

}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
#include "support/memory_files.h"

namespace kestrium::test {
namespace {

// Answers lookups from a sorted map of file names to contents. Exists first strips the request
// path's leading "/", while Open takes the bare name; both rely on validName and isFolder for
// folders, which exist only as prefixes of file names.
bool validName(std::string_view name) {
  for (;;) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace

bool MemoryFiles::isFolder(std::string_view name) const {
  if (name.empty()) return true;
  const std::string prefix = std::string(name) + "/";
  // lower_bound gives the first name not below "docs/", so if any file is in that folder, this one
  // is. The slash keeps "docs2/a" from making "docs" a folder.
  auto it = files_.lower_bound(prefix);
  return it != files_.end() && it->first.starts_with(prefix);
}

bool MemoryFiles::Exists(std::string_view, std::string_view requestPath) const {
  if (requestPath == "/") return true;
  if (!requestPath.starts_with('/')) return false;
  const std::string_view name = requestPath.substr(1);
  return validName(name) && (files_.contains(std::string(name)) || isFolder(name));
}

common::Result<http::StaticEntry> MemoryFiles::Open(std::string_view name) const {
  if (auto it = files_.find(std::string(name)); it != files_.end()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(it->second.data());
    return http::StaticEntry{.isFolder = false, .bytes = {bytes, it->second.size()}};
  }
  if (name.empty() || (validName(name) && isFolder(name))) return http::StaticEntry{.isFolder = true};
  return common::MakeError("open " + std::string(name) + ": file does not exist");
}

}  // namespace kestrium::test

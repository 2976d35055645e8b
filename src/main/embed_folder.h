// SPDX-License-Identifier: Apache-2.0
// The page's files, served at "/" from the tree compiled into the executable. Only one folder of
// the tree is served ("static/dist"), so its files appear at the root of the server.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "http/server.h"
#include "main/embedded_file.h"

namespace kestrium::main {

using common::Result;

// The page's built files, named "static/dist/index.html" and so on (see src/CMakeLists.txt).
namespace embedded_ui {
std::span<const EmbeddedFile> Files();
}  // namespace embedded_ui

// One folder of an embedded tree as a served file system. Names are slash-separated relative
// paths without empty, "." or ".." parts; "" is the folder itself. Folders are implied by the
// files below them.
class embedFileSystem final : public http::FileSystem {
 public:
  // `tree`'s bytes must outlive this object.
  embedFileSystem(std::span<const EmbeddedFile> tree, std::string_view folder);

  // "/" is the folder itself; any other path loses its leading "/" and is then looked up.
  bool Exists(std::string_view urlPrefix, std::string_view requestPath) const override;
  Result<http::StaticEntry> Open(std::string_view name) const override;

 private:
  std::map<std::string, std::span<const unsigned char>, std::less<>> files_;
  std::set<std::string, std::less<>> folders_;
};

// Serves `folder` of `tree`. A `folder` that is no valid path is a fault of the build: it throws
// std::invalid_argument, which stops the program at start.
std::shared_ptr<const embedFileSystem> EmbedFolder(std::span<const EmbeddedFile> tree,
                                                   std::string_view folder);

}  // namespace kestrium::main

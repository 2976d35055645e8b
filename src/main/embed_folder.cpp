// SPDX-License-Identifier: Apache-2.0
#include "main/embed_folder.h"

#include <stdexcept>

namespace kestrium::main {
namespace {

// A slash-separated relative path: no empty, "." or ".." part (so no leading or trailing "/").
bool validPath(std::string_view name) {
  for (;;) {
    const auto slash = name.find('/');
    const auto part = name.substr(0, slash);
    // "a/" fails on its second round, where the rest is empty.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace

embedFileSystem::embedFileSystem(std::span<const EmbeddedFile> tree, std::string_view folder) {
  // The slash keeps "static/dist" from also matching "static/dist2/index.html".
  const std::string prefix = std::string(folder) + "/";
  for (const auto& file : tree) {
    if (!file.name.starts_with(prefix)) continue;
    const std::string_view name = file.name.substr(prefix.size());
    files_.emplace(name, file.bytes);
    // Adds "", the folder itself. It happens only once a file matched, so a folder without files
    // does not open.
    folders_.emplace();
    // Adds each leading folder of the name: "assets/js/app.js" gives "assets" and "assets/js". The
    // set drops repeats.
    for (auto slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
      folders_.emplace(name.substr(0, slash));
    }
  }
}

bool embedFileSystem::Exists(std::string_view, std::string_view requestPath) const {
  if (requestPath == "/") return Open("").has_value();
  if (requestPath.starts_with('/')) requestPath.remove_prefix(1);
  // An empty path is refused here, since Open would take it for the folder itself; only "/" may
  // mean that.
  return !requestPath.empty() && Open(requestPath).has_value();
}

Result<http::StaticEntry> embedFileSystem::Open(std::string_view name) const {
  // A malformed name gets its own error, apart from the one for a well-formed name that is not
  // there.
  if (!name.empty() && !validPath(name))
    return common::MakeError("open " + std::string(name) + ": invalid argument");
  if (const auto file = files_.find(name); file != files_.end()) {
    return http::StaticEntry{.isFolder = false, .bytes = file->second};
  }
  if (folders_.contains(name)) return http::StaticEntry{.isFolder = true, .bytes = {}};
  return common::MakeError("open " + std::string(name) + ": file does not exist");
}

std::shared_ptr<const embedFileSystem> EmbedFolder(std::span<const EmbeddedFile> tree,
                                                   std::string_view folder) {
  if (!validPath(folder))
    throw std::invalid_argument("EmbedFolder: invalid folder \"" + std::string(folder) + "\"");
  return std::make_shared<const embedFileSystem>(tree, folder);
}

}  // namespace kestrium::main

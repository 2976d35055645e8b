// SPDX-License-Identifier: Apache-2.0
// The asset store: files the window shell asks for by name ("resources/icon.png" ...), compiled
// into the executable as gzip streams. Names are slash-separated without a leading slash; a
// backslash counts as a slash, and error texts show the name as the caller wrote it. Every read
// decompresses anew: nothing is cached.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "main/embedded_file.h"

namespace kestrium::main {

using common::Result;

// The icons compiled into this executable (see src/CMakeLists.txt).
namespace embedded_assets {
std::span<const EmbeddedFile> Files();
}  // namespace embedded_assets

// 0666 before the umask, as the files are created.
inline constexpr auto kAssetMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::group_write |
    std::filesystem::perms::others_read | std::filesystem::perms::others_write;
// Every asset carries this modification time (2022-04-15 03:55:01 UTC).
inline constexpr std::chrono::sys_seconds kAssetModTime{std::chrono::seconds{1649994901}};

struct AssetFileInfo {
  std::string name;        // the full name, "resources/icon.png"
  std::uint64_t size = 0;  // decompressed
  std::filesystem::perms mode = kAssetMode;
  bool isDir = false;
  std::chrono::sys_seconds modTime = kAssetModTime;
};

class AssetStore {
 public:
  // `files` hold one gzip stream each under their full names; their bytes must outlive the store.
  explicit AssetStore(std::span<const EmbeddedFile> files);
  ~AssetStore();
  AssetStore(const AssetStore&) = delete;
  AssetStore& operator=(const AssetStore&) = delete;

  // The decompressed content. Fails with "Asset %s not found" for a name that is no file.
  Result<std::vector<unsigned char>> Asset(std::string_view name) const;
  Result<AssetFileInfo> AssetInfo(std::string_view name) const;
  // The names of a folder's children; "" is the root. A file is no folder.
  Result<std::vector<std::string>> AssetDir(std::string_view name) const;
  // Writes one asset below `folder` (creating its folders 0755), with the asset's mode and times,
  // replacing an existing file. A disk failure comes back as the system's error text.
  Result<void> RestoreAsset(const std::filesystem::path& folder, std::string_view name) const;
  // Writes an asset, or an asset folder recursively, below `folder`; stops at the first failure
  // and keeps what was written before it.
  Result<void> RestoreAssets(const std::filesystem::path& folder, std::string_view name) const;

 private:
  struct Node;

  Result<std::vector<unsigned char>> read(std::string_view name, std::string_view verb) const;

  std::map<std::string, std::span<const unsigned char>, std::less<>> table_;
  std::unique_ptr<Node> root_;
};

// The store compiled into this executable.
const AssetStore& BuiltInAssets();

// The built-in store's operations: what the window shell is handed.
Result<std::vector<unsigned char>> Asset(std::string_view name);
Result<AssetFileInfo> AssetInfo(std::string_view name);
Result<std::vector<std::string>> AssetDir(std::string_view name);
Result<void> RestoreAsset(const std::filesystem::path& folder, std::string_view name);
Result<void> RestoreAssets(const std::filesystem::path& folder, std::string_view name);

}  // namespace kestrium::main

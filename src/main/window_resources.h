// SPDX-License-Identifier: Apache-2.0
// The window's icons in its data folder: restored from the asset store when this executable
// carries other icons than the last restore wrote (or none was made yet).
#pragma once

#include <filesystem>

#include "common/result.h"
#include "main/assets.h"

namespace kestrium::main {

// Compares a checksum of every asset under "resources" with the record of the last restore in
// `dataFolder`; when the record is missing or differs, replaces `dataFolder`/resources with the
// store's files and writes a new record. Fails with the disk's or the store's error text.
Result<void> RestoreWindowResources(const std::filesystem::path& dataFolder,
                                    const AssetStore& store = BuiltInAssets());

}  // namespace kestrium::main

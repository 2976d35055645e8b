// SPDX-License-Identifier: Apache-2.0
#include "main/window_resources.h"

#include "main/write_file.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

namespace kestrium::main {
namespace {

namespace fs = std::filesystem;

using common::MakeError;

// Keeps a folder of asset files on disk in step with the asset store and skips the work when
// nothing changed. appendChecksums walks the store into a text record, and holds compares it with
// the record file of the last restore. On a difference RestoreWindowResources deletes the folder,
// restores it and writes the new record.
constexpr std::string_view kFolder = "resources";
constexpr std::string_view kRecordName = "resources.checksums";

// One line per asset below `name`: "<name> <size> <crc32>", in the store's order.
Result<void> appendChecksums(const AssetStore& store, const std::string& name,
                             std::string& record) {
  // A name without a listing is taken for a file; if it is none either, Asset below reports the
  // error.
  if (auto children = store.AssetDir(name)) {
    for (const auto& child : *children) {
      if (auto appended = appendChecksums(store, name + "/" + child, record); !appended)
        return appended;
    }
    return {};
  }
  auto content = store.Asset(name);
  if (!content) return content.error();
  const uLong sum = crc32_z(crc32(0L, Z_NULL, 0), content->data(), content->size());
  // Just large enough for a 64-bit size: two spaces, 20 digits, 8 hex digits, the newline and the
  // terminator make 32.
  char line[32];
  std::snprintf(line, sizeof line, " %zu %08lx\n", content->size(),
                static_cast<unsigned long>(sum));
  record += name + line;
  return {};
}

// True when `file` holds exactly `expected`; reads no more than that.
bool holds(const fs::path& file, const std::string& expected) {
  std::error_code ec;
  if (fs::file_size(file, ec) != expected.size() || ec) return false;
  std::ifstream in(file, std::ios::binary);
  std::string found(expected.size(), '\0');
  return in.read(found.data(), static_cast<std::streamsize>(found.size())) && found == expected;
}

}  // namespace

Result<void> RestoreWindowResources(const fs::path& dataFolder, const AssetStore& store) {
  std::string record;
  if (auto summed = appendChecksums(store, std::string(kFolder), record); !summed) return summed;
  const fs::path recordFile = dataFolder / kRecordName;
  if (holds(recordFile, record)) return {};

  std::error_code ec;
  // Removed first, so that files the store no longer has do not stay behind; a missing folder is
  // no error.
  fs::remove_all(dataFolder / kFolder, ec);
  if (ec) return MakeError("remove " + (dataFolder / kFolder).string() + ": " + ec.message());
  if (auto restored = store.RestoreAssets(dataFolder, kFolder); !restored) return restored;
  // Written last: after a failed restore the old record still differs from this store, so the next
  // call tries again.
  return WriteFile(recordFile, std::as_bytes(std::span(record)));
}

}  // namespace kestrium::main

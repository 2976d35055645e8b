// SPDX-License-Identifier: Apache-2.0
#include "main/assets.h"

#include "main/write_file.h"
#include "platform/platform.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <system_error>

namespace kestrium::main {

namespace fs = std::filesystem;

using common::MakeError;

// A node of the asset tree; only folders have children. Files are read through the name table.
struct AssetStore::Node {
  // Set only on the node for the last part of a stored name. Nodes made on the way there stay
  // false, and so does the root, which is how AssetDir tells a folder from a file.
  bool isFile = false;
  // Sorted by name, so AssetDir lists children in a stable order; std::less<> lets it search with
  // a string_view.
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
};

namespace {

std::string withSlashes(std::string_view name) {
  std::string normal(name);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  return normal;
}

// The parts are views into the caller's text, which must outlive them. Empty parts are kept:
// "a//b" gives "a", "" and "b", and an empty name gives one empty part.
std::vector<std::string_view> splitAtSlash(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto slash = name.find('/');
    parts.push_back(name.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

// The name in double quotes with backslash escapes, so that odd bytes stay visible.
std::string quotedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : name) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default: {
        // Through unsigned char, bytes from 0x80 up are not negative, so they miss the control
        // range and are copied unchanged. Byte 0x1b has the halves 1 and 11 and becomes \x1b.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

// Decompresses a whole gzip stream (members one after another, as gzip allows). The error text
// names what went wrong: zlib's own message, or the end of the input inside a member.
Result<std::vector<unsigned char>> gunzip(std::span<const unsigned char> stored) {
  static constexpr std::size_t kChunk = 64 * 1024;
  // zlib counts input in a uInt; a larger size would be cut by the cast below.
  if (stored.size() > std::numeric_limits<uInt>::max()) return MakeError("stream too large");

  z_stream stream{};
  // Adding 16 to the window bits makes zlib accept the gzip format only, with its header and
  // checksum.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return MakeError("cannot start decompression");
  // Declared only after inflateInit2 succeeded, so zlib's state is released on every later return
  // and never without having been set up.
  struct End {
    z_stream& stream;
    ~End() { inflateEnd(&stream); }
  } end{stream};

  stream.next_in = const_cast<Bytef*>(stored.data());
  stream.avail_in = static_cast<uInt>(stored.size());
  std::vector<unsigned char> out;
  for (;;) {
    // The bytes written so far. Both values start at 0; if the first round leaves 1000 of 65536
    // bytes unused, the next one writes from 64536 into a buffer grown to 130072.
    const std::size_t used = out.size() - stream.avail_out;
    out.resize(used + kChunk);
    // Set anew each round, because resize may have moved the buffer.
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(kChunk);
    const int rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END && stream.avail_in == 0) {
      out.resize(out.size() - stream.avail_out);
      return out;
    }
    if (rc == Z_STREAM_END) {
      // Input is left after a member's end, so the next member starts here. The reset keeps the
      // input position, and the output goes on behind what is already there.
      inflateReset(&stream);
    } else if (rc == Z_BUF_ERROR && stream.avail_in == 0) {
      // Z_BUF_ERROR means that no progress was possible. Each round offers a fresh output chunk,
      // so with no input left the stream was cut short; empty input ends here too.
      return MakeError("unexpected end of the compressed stream");
    } else if (rc != Z_OK) {
      return MakeError(stream.msg != nullptr ? stream.msg : zError(rc));
    }
  }
}

// Creates `folder` and its missing parents as mkdir(0755) does: write bits for group and others
// are never given, and the umask still applies.
Result<void> makeFolders(const fs::path& folder) {
  std::error_code ec;
  // An empty path is where the recursion ends for a relative folder.
  if (folder.empty() || fs::is_directory(folder, ec)) return {};
  if (folder.has_relative_path() && folder.parent_path() != folder) {
    // Parents come first, as create_directory makes one level only.
    if (auto parent = makeFolders(folder.parent_path()); !parent) return parent;
  }
  // True only for a folder made by this call, so one that already existed keeps its permissions.
  // With umask 0002 a new folder starts as 0775 and ends as 0755.
  if (fs::create_directory(folder, ec)) {
    fs::permissions(folder, fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
  }
  if (ec) return MakeError("mkdir " + folder.string() + ": " + ec.message());
  return {};
}

// The target folder joined with the parts of a name, cleaned.
fs::path assetPath(const fs::path& folder, std::string_view name) {
  fs::path path = folder;
  // Held in a local because the parts below are views into it.
  const std::string normal = withSlashes(name);
  for (const auto part : splitAtSlash(normal)) {
    if (!part.empty()) path /= part;
  }
  return path.lexically_normal();
}

}  // namespace

// Fills two indexes from one list: the table finds content by full name, the tree answers folder
// questions. "resources/icon.png" adds one table entry, a folder node and a file node below it.
// Stored names are taken as they are, so they must already use slashes. For a duplicate name the
// table keeps the first content.
AssetStore::AssetStore(std::span<const EmbeddedFile> files) : root_(std::make_unique<Node>()) {
  for (const auto& file : files) {
    table_.emplace(std::string(file.name), file.bytes);
    Node* node = root_.get();
    for (const auto part : splitAtSlash(file.name)) {
      auto& child = node->children[std::string(part)];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
    node->isFile = true;
  }
}

// Defined here, where Node is complete, as unique_ptr needs that to delete it.
AssetStore::~AssetStore() = default;

// Shared by Asset and AssetInfo; the verb opens the error text and tells which of them failed.
Result<std::vector<unsigned char>> AssetStore::read(std::string_view name,
                                                    std::string_view verb) const {
  const auto entry = table_.find(withSlashes(name));
  if (entry == table_.end())
    return MakeError(std::string(verb) + " " + std::string(name) + " not found");
  auto content = gunzip(entry->second);
  if (!content) {
    return MakeError(std::string(verb) + " " + std::string(name) + " can't read by error: Read " +
                     quotedName(entry->first) + ": " + content.error().text);
  }
  return content;
}

Result<std::vector<unsigned char>> AssetStore::Asset(std::string_view name) const {
  return read(name, "Asset");
}

Result<AssetFileInfo> AssetStore::AssetInfo(std::string_view name) const {
  // The size is not stored, so the whole content is decompressed to count it.
  auto content = read(name, "AssetInfo");
  if (!content) return content.error();
  return AssetFileInfo{.name = withSlashes(name), .size = content->size()};
}

Result<std::vector<std::string>> AssetStore::AssetDir(std::string_view name) const {
  const Node* node = root_.get();
  // The root needs its own case: splitting "" gives one empty part, which would be looked up as a
  // child.
  if (!name.empty()) {
    const std::string normal = withSlashes(name);
    for (const auto part : splitAtSlash(normal)) {
      const auto child = node->children.find(part);
      if (child == node->children.end())
        return MakeError("Asset " + std::string(name) + " not found");
      node = child->second.get();
    }
  }
  // A file node has no children and would otherwise pass for an empty folder. RestoreAssets relies
  // on this failure.
  if (node->isFile) return MakeError("Asset " + std::string(name) + " not found");
  std::vector<std::string> names;
  for (const auto& [childName, child] : node->children) names.push_back(childName);
  return names;
}

Result<void> AssetStore::RestoreAsset(const fs::path& folder, std::string_view name) const {
  auto content = Asset(name);
  if (!content) return content.error();
  // Both lookups come before any folder is made, so an unknown name leaves the disk untouched.
  auto info = AssetInfo(name);
  if (!info) return info.error();
  const fs::path file = assetPath(folder, name);
  if (auto made = makeFolders(file.parent_path()); !made) return made;
  if (auto written = WriteFile(file, std::as_bytes(std::span(*content))); !written) return written;
  // Last, because writing the file would change its modification time again.
  return platform::SetFileTimes(file, info->modTime);
}

Result<void> AssetStore::RestoreAssets(const fs::path& folder, std::string_view name) const {
  auto children = AssetDir(name);
  // A failure means a file or an unknown name. RestoreAsset handles both: it writes the first and
  // reports the second.
  if (!children) return RestoreAsset(folder, name);
  for (const auto& child : *children) {
    // An empty name joined with a child is just the child, so "" restores the whole tree. Where
    // the platform joins with a backslash, the lookup turns it back into a slash.
    if (auto restored = RestoreAssets(folder, (fs::path(name) / child).string()); !restored)
      return restored;
  }
  return {};
}

const AssetStore& BuiltInAssets() {
  // Built on the first call, which C++ makes thread-safe, and then shared by all callers.
  static const AssetStore store(embedded_assets::Files());
  return store;
}

Result<std::vector<unsigned char>> Asset(std::string_view name) {
  return BuiltInAssets().Asset(name);
}
Result<AssetFileInfo> AssetInfo(std::string_view name) { return BuiltInAssets().AssetInfo(name); }
Result<std::vector<std::string>> AssetDir(std::string_view name) {
  return BuiltInAssets().AssetDir(name);
}
Result<void> RestoreAsset(const fs::path& folder, std::string_view name) {
  return BuiltInAssets().RestoreAsset(folder, name);
}
Result<void> RestoreAssets(const fs::path& folder, std::string_view name) {
  return BuiltInAssets().RestoreAssets(folder, name);
}

}  // namespace kestrium::main

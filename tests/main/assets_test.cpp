// SPDX-License-Identifier: Apache-2.0
#include "main/assets.h"

#include "main/stored_stream.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kestrium::main {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

// Checks the files built into the program against the originals in the source tree, in three ways:
// listing and reading them by name, reading them from stores made of hand-altered gzip streams,
// and writing them to a temporary folder. Tests of the first kind use the free functions over the
// built-in files. Tests of the second build an AssetStore around a copy of a stored stream, so
// damage stays local to the test. The restore tests then compare content, mode and times on disk.
Bytes readFile(const fs::path& file) {
  const std::string bytes = test::ReadFile(file);
  return Bytes(bytes.begin(), bytes.end());
}

// Needs the source tree at run time, as the expected bytes come from there and not from a copy in
// the test.
Bytes sourceFile(const std::string& name) { return readFile(fs::path(test::kSourceDir) / "resources" / name); }

struct DirCase {
  std::string name;
  std::optional<std::vector<std::string>> children;  // nullopt: fails
};

// Folder names are matched strictly: a trailing, leading or doubled slash and a backslash all
// fail, although Asset below accepts a backslash. The empty name stands for the root, and the name
// of a file fails like an unknown one.
TEST(AssetDir, ListsFoldersOnly) {
  const std::vector<DirCase> cases = {
      {"", std::vector<std::string>{"resources"}},
      {"resources", std::vector<std::string>{"icon.icns", "icon.ico", "icon.png"}},
      {"resources/", std::nullopt},
      {"/resources", std::nullopt},
      {"resources//icon.png", std::nullopt},
      {"resources/icon.png", std::nullopt},
      {"resources\\icon.png", std::nullopt},
      {"shell", std::nullopt},
  };
  for (const auto& c : cases) {
    auto children = AssetDir(c.name);
    if (c.children) {
      ASSERT_TRUE(children) << c.name << ": " << children.error().text;
      // Sorted first, so the test does not depend on the order in which children are listed.
      std::sort(children->begin(), children->end());
      EXPECT_EQ(*children, *c.children) << c.name;
    } else {
      ASSERT_FALSE(children) << c.name;
      EXPECT_EQ(children.error().text, "Asset " + c.name + " not found");
    }
  }
}

TEST(Asset, GivesTheIconsDecompressed) {
  // The first two entries name the same file, once with a slash and once with a backslash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"resources/icon.png", "icon.png"},
      {"resources\\icon.png", "icon.png"},
      {"resources/icon.ico", "icon.ico"},
      {"resources/icon.icns", "icon.icns"},
  };
  for (const auto& [name, file] : cases) {
    const auto content = Asset(name);
    ASSERT_TRUE(content) << name << ": " << content.error().text;
    EXPECT_EQ(*content, sourceFile(file)) << name;
  }
}

TEST(Asset, NamesNoFolderAndNothingUnknown) {
  // The error repeats the name as it was asked for, so "resources\icon.gif" keeps its backslash.
  // The prefix tells which function failed.
  for (const std::string name :
       {"resources", "", "/resources/icon.png", "resources\\icon.gif", "icon.png"}) {
    const auto content = Asset(name);
    ASSERT_FALSE(content) << name;
    EXPECT_EQ(content.error().text, "Asset " + name + " not found");
    const auto info = AssetInfo(name);
    ASSERT_FALSE(info) << name;
    EXPECT_EQ(info.error().text, "AssetInfo " + name + " not found");
  }
}

TEST(AssetInfo, DescribesTheDecompressedFile) {
  for (const std::string file : {"icon.icns", "icon.ico", "icon.png"}) {
    const auto info = AssetInfo("resources\\" + file);
    ASSERT_TRUE(info) << file << ": " << info.error().text;
    // The name comes back with a slash although it was asked for with a backslash.
    EXPECT_EQ(info->name, "resources/" + file);
    // The size is that of the decompressed content, not of the stored gzip stream.
    EXPECT_EQ(info->size, sourceFile(file).size());
    EXPECT_EQ(info->mode, static_cast<fs::perms>(0666));
    EXPECT_FALSE(info->isDir);
    // One fixed time for the three files. RestoreAssets is expected to write the same number as
    // seconds into the file times, so the clock here counts whole seconds.
    EXPECT_EQ(info->modTime.time_since_epoch().count(), 1649994901);
  }
}

// A gzip stream may consist of several members in a row, and their contents join. A reader that
// stopped after the first member would return half of what is expected here.
TEST(AssetStore, ReadsGzipMembersOneAfterAnother) {
  const auto png = StoredStream("resources/icon.png");
  Bytes twice(png.begin(), png.end());
  twice.insert(twice.end(), png.begin(), png.end());
  const EmbeddedFile files[] = {{"resources/icon.png", twice}};
  const AssetStore store(files);

  auto expected = sourceFile("icon.png");
  expected.insert(expected.end(), expected.begin(), expected.end());
  const auto content = store.Asset("resources/icon.png");
  ASSERT_TRUE(content) << content.error().text;
  EXPECT_EQ(*content, expected);
}

// storedName is the name in the store and asked the one given to it; they may differ in the kind
// of slash, and the error texts use both.
struct DamageCase {
  std::string what;
  std::string storedName;
  Bytes stream;
  std::string asked;
  std::string reason;
};

TEST(AssetStore, ReportsADamagedStreamOnEveryRead) {
  const auto good = StoredStream("resources/icon.png");
  Bytes badCheck(good.begin(), good.end());
  // A gzip trailer has 8 bytes, four of checksum and then four of length, so size - 8 is the first
  // checksum byte. The XOR with 0xff changes it whatever its value.
  badCheck[badCheck.size() - 8] ^= 0xff;  // the CRC-32 of the trailer
  Bytes badHeader(good.begin(), good.end());
  // The first of the two bytes that mark a gzip stream.
  badHeader[0] = 0;
  const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes junkAfter(good.begin(), good.end());
  // What follows a complete member is read as the header of another, so trailing text fails the
  // header check instead of being ignored.
  junkAfter.insert(junkAfter.end(), {'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'});

  const std::vector<DamageCase> cases = {
      {"check", "resources/icon.png", badCheck, "resources/icon.png", "incorrect data check"},
      {"header", "resources/icon.png", badHeader, "resources\\icon.png", "incorrect header check"},
      {"cut", "resources/icon.png", cut, "resources/icon.png",
       "unexpected end of the compressed stream"},
      {"empty",
       "resources/icon.png",
       {},
       "resources/icon.png",
       "unexpected end of the compressed stream"},
      {"junk after", "resources/icon.png", junkAfter, "resources/icon.png",
       "incorrect header check"},
  };
  for (const auto& c : cases) {
    const EmbeddedFile files[] = {{c.storedName, c.stream}};
    const AssetStore store(files);
    // Names the stored path even when a backslash was asked for: the "header" case gives "Asset
    // resources\icon.png can't read by error: Read "resources/icon.png": incorrect header check".
    const std::string read = "can't read by error: Read \"resources/icon.png\": " + c.reason;

    const auto content = store.Asset(c.asked);
    ASSERT_FALSE(content) << c.what;
    EXPECT_EQ(content.error().text, "Asset " + c.asked + " " + read) << c.what;
    // Asks the same store again after a failed read. AssetInfo fails with the same reason, so it
    // does not answer for a stream that cannot be decompressed.
    const auto info = store.AssetInfo(c.asked);
    ASSERT_FALSE(info) << c.what;
    EXPECT_EQ(info.error().text, "AssetInfo " + c.asked + " " + read) << c.what;
  }
}

TEST(AssetStore, QuotesTheStoredNameInReadErrors) {
  // The two marking bytes of gzip and nothing more, so the stream ends inside its header.
  const Bytes damaged = {0x1f, 0x8b};
  // The quote, the tab and the byte 0x01 come back escaped in the quoted stored name, as \", \t
  // and \x01, while the asked name at the start of the error stays raw.
  const EmbeddedFile files[] = {{"odd \"name\"\t/x\x01.png", damaged}};
  const AssetStore store(files);
  const auto content = store.Asset("odd \"name\"\t\\x\x01.png");
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().text,
            "Asset odd \"name\"\t\\x\x01.png can't read by error: "
            "Read \"odd \\\"name\\\"\\t/x\\x01.png\": unexpected end of the compressed stream");
}

// Sets the umask for one test, so that expected modes do not depend on the caller's.
class WithUmask {
 public:
  // The umask belongs to the whole process, so it also affects other threads while this object
  // lives. umask() returns the old value, which the destructor puts back.
  explicit WithUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~WithUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Uses EXPECT because ASSERT needs a function that returns void. If stat fails, the caller gets a
// zeroed structure and its own checks fail too.
struct stat statOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(RestoreAssets, WritesTheFolderWithModesAndTimes) {
  // The mask turns the file mode 0666 into 0640, and folders come out as 0750, which is 0777
  // without 027.
  const WithUmask mask(027);
  test::TemporaryFolder target;
  ASSERT_FALSE(target.path().empty());
  // Neither of these two levels exists yet, so the restore has to create them as well as
  // "resources".
  const fs::path data = target.path() / "data" / "deeper";

  const auto restored = RestoreAssets(data, "resources");
  ASSERT_TRUE(restored) << restored.error().text;

  EXPECT_EQ(statOf(data / "resources").st_mode & 07777, 0750u);
  EXPECT_EQ(statOf(target.path() / "data").st_mode & 07777, 0750u);
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(data / "resources"))
    written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"icon.icns", "icon.ico", "icon.png"}));
  for (const auto& name : written) {
    const auto file = data / "resources" / name;
    const auto st = statOf(file);  // before reading, which moves the access time
    EXPECT_EQ(readFile(file), sourceFile(name)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    EXPECT_EQ(st.st_mtim.tv_sec, 1649994901) << name;
    EXPECT_EQ(st.st_atim.tv_sec, 1649994901) << name;
  }
}

TEST(RestoreAssets, WritesOneFileByItsName) {
  test::TemporaryFolder target;
  ASSERT_FALSE(target.path().empty());
  const auto restored = RestoreAssets(target.path(), "resources\\icon.ico");
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(readFile(target.path() / "resources" / "icon.ico"), sourceFile("icon.ico"));
  // Restoring by a file's name creates its folder but leaves out the other icons in it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(target.path() / "resources"), fs::directory_iterator()),
      1);
}

TEST(RestoreAsset, ReplacesAnExistingFile) {
  test::TemporaryFolder target;
  ASSERT_FALSE(target.path().empty());
  fs::create_directories(target.path() / "resources");
  const auto file = target.path() / "resources" / "icon.png";
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the restore. Its length would leave a tail of 'x' behind a shorter icon if the file were not
  // truncated.
  std::ofstream(file) << std::string(100000, 'x');

  const auto restored = RestoreAsset(target.path(), "resources/icon.png");
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(readFile(file), sourceFile("icon.png"));
}

TEST(RestoreAssets, PassesFailuresOn) {
  test::TemporaryFolder target;
  ASSERT_FALSE(target.path().empty());
  std::ofstream(target.path() / "resources") << "a file where the folder belongs";

  auto restored = RestoreAssets(target.path(), "resources");
  ASSERT_FALSE(restored);
  // Compares the start alone, since the reason after the colon is the system's text.
  const std::string mkdir = "mkdir " + (target.path() / "resources").string() + ": ";
  EXPECT_EQ(restored.error().text.substr(0, mkdir.size()), mkdir) << restored.error().text;

  // The blocking file is still there, yet the error is about the name: the lookup fails before a
  // folder is made.
  restored = RestoreAssets(target.path(), "resources/icon.gif");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().text, "Asset resources/icon.gif not found");
}

}  // namespace
}  // namespace kestrium::main

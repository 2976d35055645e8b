// SPDX-License-Identifier: Apache-2.0
#include "main/window_resources.h"

#include "main/stored_stream.h"
#include "support/files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::main {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::WriteFile;

// These tests restore the embedded window icons into a temporary data folder and check when
// RestoreWindowResources rewrites them. It keeps a record file beside the resources folder; while
// that matches the icons carried, the folder is left alone, otherwise it is replaced. Tests
// overwrite an icon on disk as a marker, run the restore again and see whether the marker
// survived. Passing an AssetStore as second argument stands for an executable with other icons.
class RestoreWindowResourcesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test writes to paths built on an
  // empty folder name.
  void SetUp() override { ASSERT_FALSE(data_.path().empty()); }

  fs::path icon(const std::string& name) const { return data_.path() / "resources" / name; }
  std::string asset(const std::string& name) const {
    const auto content = Asset("resources/" + name);
    return content ? std::string(content->begin(), content->end()) : std::string();
  }

  test::TemporaryFolder data_;
};

TEST_F(RestoreWindowResourcesTest, RestoresOnceAndAgainWhenTheIconsChange) {
  auto restored = RestoreWindowResources(data_.path());
  ASSERT_TRUE(restored) << restored.error().text;
  for (const std::string name : {"icon.icns", "icon.ico", "icon.png"})
    EXPECT_EQ(ReadFile(icon(name)), asset(name));

  // Unchanged icons: the folder is left as it is.
  WriteFile(icon("icon.png"), "kept");
  restored = RestoreWindowResources(data_.path());
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(ReadFile(icon("icon.png")), "kept");

  // An executable with another icon replaces the whole folder.
  WriteFile(icon("stale.txt"), "left from before");
  // The .ico stream is given under the .png name: it unpacks properly, yet differs from the usual
  // icon.
  const EmbeddedFile changed[] = {
      {"resources/icon.icns", StoredStream("resources/icon.icns")},
      {"resources/icon.ico", StoredStream("resources/icon.ico")},
      {"resources/icon.png", StoredStream("resources/icon.ico")},
  };
  const AssetStore changedStore(changed);
  restored = RestoreWindowResources(data_.path(), changedStore);
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(ReadFile(icon("icon.png")), asset("icon.ico"));
  // A file no icon would overwrite is gone, so the folder was replaced and not merely written
  // over.
  EXPECT_FALSE(fs::exists(icon("stale.txt")));

  // And back.
  restored = RestoreWindowResources(data_.path());
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(ReadFile(icon("icon.png")), asset("icon.png"));
}

TEST_F(RestoreWindowResourcesTest, RestoresAgainWithoutAUsableRecord) {
  ASSERT_TRUE(RestoreWindowResources(data_.path()));
  // The record is found as the one regular file directly in the data folder, so the test doesn't
  // depend on its name. The icons lie a level deeper and are not visited.
  std::vector<fs::path> records;
  for (const auto& entry : fs::directory_iterator(data_.path())) {
    if (entry.is_regular_file()) records.push_back(entry.path());
  }
  ASSERT_EQ(records.size(), 1u);

  WriteFile(icon("icon.png"), "old");
  // One added newline is enough to make the record differ, and the icons must then be written
  // again.
  WriteFile(records[0], ReadFile(records[0]) + "\n");
  ASSERT_TRUE(RestoreWindowResources(data_.path()));
  EXPECT_EQ(ReadFile(icon("icon.png")), asset("icon.png"));

  WriteFile(icon("icon.png"), "old");
  fs::remove(records[0]);
  ASSERT_TRUE(RestoreWindowResources(data_.path()));
  EXPECT_EQ(ReadFile(icon("icon.png")), asset("icon.png"));
}

TEST_F(RestoreWindowResourcesTest, FailsWhenTheFolderCannotBeWritten) {
  const fs::path notAFolder = data_.path() / "file";
  WriteFile(notAFolder, "x");
  const auto restored = RestoreWindowResources(notAFolder);
  ASSERT_FALSE(restored);
  EXPECT_NE(restored.error().text.find(notAFolder.string()), std::string::npos)
      << restored.error().text;
}

TEST_F(RestoreWindowResourcesTest, FailsOnADamagedIcon) {
  // Three bytes are shorter than a gzip header, so unpacking must fail.
  const unsigned char damaged[] = {0x1f, 0x8b, 0};
  const EmbeddedFile files[] = {{"resources/icon.png", damaged}};
  const AssetStore store(files);
  const auto restored = RestoreWindowResources(data_.path(), store);
  ASSERT_FALSE(restored);
  // rfind from position 0 matches only at the start of the text.
  EXPECT_EQ(restored.error().text.rfind("Asset resources/icon.png can't read by error: ", 0), 0u)
      << restored.error().text;
  // A failed restore must not leave a partly filled folder behind.
  EXPECT_FALSE(fs::exists(data_.path() / "resources"));
}

}  // namespace
}  // namespace kestrium::main

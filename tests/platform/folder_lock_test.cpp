// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;

TEST(FolderLock, OneHolderAtATimeInAFolderOfTheUsersOwn) {
  test::TemporaryFolder base;
  const fs::path folder = base.path() / "share" / "kestrium-tool";
  auto first = FolderLock::Take(folder);
  ASSERT_TRUE(first) << first.error().text;
#ifndef _WIN32
  // (On Windows the folder inherits the access list of the user's application data folder.)
  EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
  EXPECT_TRUE(fs::is_regular_file(folder / kFolderLockName));

  const auto second = FolderLock::Take(folder);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text.find(folder.string() + " is in use by another copy of the program"), std::string::npos)
      << second.error().text;
  // Let go of with its holder, wherever the holder was moved to.
  { const FolderLock moved(std::move(*first)); }
  EXPECT_TRUE(FolderLock::Take(folder));

  std::ofstream(base.path() / "file") << "not a folder";
  const auto notAFolder = FolderLock::Take(base.path() / "file");
  ASSERT_FALSE(notAFolder);
  EXPECT_EQ(notAFolder.error().text.find("in use"), std::string::npos) << notAFolder.error().text;
}

}  // namespace
}  // namespace kestrium::platform

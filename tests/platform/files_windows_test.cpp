// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace kestrium::platform {
namespace {

// Names as the program holds them: UTF-8.
const std::string kLetters = "J\xC3\xB6rg-\xE6\x97\xA5\xE6\x9C\xAC-\xD0\xB4";

// Going through u8string makes the path read the bytes as UTF-8. From a plain std::string, Windows
// would read them in the active code page and garble the letters.
std::filesystem::path utf8Path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

TEST(DataFolderWindowsTest, IsTheRoamingApplicationDataJoinedWithTheName) {
  // An empty name gives the base folder, against which the joined paths are compared.
  const auto base = DataFolder("");
  EXPECT_TRUE(base.is_absolute());
  EXPECT_EQ(DataFolder("kestrium-tool"), base / L"kestrium-tool");
  // Any letters in the name come through the UTF-16 seam intact.
  EXPECT_EQ(DataFolder(kLetters), base / utf8Path(kLetters));
}

TEST(OpenFileWindowsTest, WritesAndReadsNamesWithAnyLetters) {
  test::TemporaryFolder folder;
  const auto subfolder = folder.path() / utf8Path(kLetters);
  std::filesystem::create_directories(subfolder);
  const auto file = subfolder / utf8Path(kLetters + ".txt");
  std::FILE* out = OpenFile(file, "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("content\n", out);
  std::fclose(out);
  // Reading in binary mode would show a carriage return at the end of the line if the "wb" mode
  // had not been passed on.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "content");
  // Opening for reading must give null for a missing file and not create it.
  EXPECT_EQ(OpenFile(subfolder / L"missing", "rb"), nullptr);
}

TEST(CreatePrivateFileWindowsTest, MakesANewFileEachTimeInAFolderWithAnyLetters) {
  test::TemporaryFolder folder;
  const auto subfolder = folder.path() / utf8Path(kLetters);
  std::filesystem::create_directories(subfolder);
  // A set keeps equal paths once, so its size shows whether three calls with the same prefix gave
  // three different files.
  std::set<std::filesystem::path> made;
  for (int i = 0; i < 3; ++i) {
    auto created = CreatePrivateFile(subfolder, "upload-");
    ASSERT_TRUE(created) << created.error().text;
    EXPECT_EQ(created->path.parent_path(), subfolder);
    EXPECT_TRUE(created->path.filename().wstring().starts_with(L"upload-"));
    std::fputs("x", created->file);
    // The caller owns the open file. It is closed before the size is read, as the byte may still
    // be in the stream's buffer.
    std::fclose(created->file);
    EXPECT_EQ(std::filesystem::file_size(created->path), 1u);
    made.insert(created->path);
  }
  EXPECT_EQ(made.size(), 3u);
  EXPECT_FALSE(CreatePrivateFile(folder.path() / L"no such folder", "upload-"));
}

TEST(SetFileTimesWindowsTest, SetsTheModificationTime) {
  test::TemporaryFolder folder;
  const auto file = folder.path() / utf8Path(kLetters);
  std::ofstream(file) << "x";
  // The extra 250 ms show that fractions of a second are kept.
  const auto at = std::chrono::system_clock::from_time_t(1700000000) + std::chrono::milliseconds(250);
  ASSERT_TRUE(SetFileTimes(file, at));
  // Read back through the system (the C library's file times there count whole seconds).
  const HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(handle, nullptr, nullptr, &written));
  CloseHandle(handle);
  // 100 ns steps since 1601-01-01.
  const unsigned long long steps = (static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  // The file time counts from 1601, which is 11644473600 seconds before the Unix epoch. A second
  // has 10000000 steps, so 250 ms add 2500000.
  EXPECT_EQ(steps, (1700000000ULL + 11644473600ULL) * 10000000ULL + 2500000ULL);
  EXPECT_FALSE(SetFileTimes(folder.path() / L"missing", at));
}

}  // namespace
}  // namespace kestrium::platform

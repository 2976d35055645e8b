// SPDX-License-Identifier: Apache-2.0
#include "platform/edge_windows.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace kestrium::platform {
namespace {

// What Windows' own splitter makes of a command line: what Edge will see.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  // The words are copied out first, because the pointers and their texts lie in one block that a
  // single LocalFree releases.
  std::vector<std::wstring> split(words, words + count);
  LocalFree(words);
  return split;
}

TEST(QuoteArgumentTest, WindowsSplitsEveryArgumentBackUnchanged) {
  for (const std::wstring argument :
       {L"plain", L"with space", L"C:\\Program Files\\x\\", L"say \"hi\"", L"back\\\\\"slash",
        L"tab\there", L"trailing\\\\", L"", L"http://127.0.0.1:38762/?a=1&b=2|c"}) {
    // A program name goes first because Windows splits the first word by simpler rules, without
    // backslash escapes.
    const std::wstring line = L"program.exe " + QuoteArgument(argument);
    const auto words = split(line);
    ASSERT_EQ(words.size(), 2u) << line;
    EXPECT_EQ(words[1], argument) << line;
  }
}

// Half of the space left over goes on each side: (1920 - 1400) / 2 = 260 and (1040 - 800) / 2 =
// 120.
TEST(CentredTest, PlacesTheWindowInTheMiddleOfTheWorkArea) {
  EXPECT_EQ(Centred(1400, 800, 0, 0, 1920, 1040).x, 260);
  EXPECT_EQ(Centred(1400, 800, 0, 0, 1920, 1040).y, 120);
  // A work area that does not start at the screen's corner (a task bar on the left or top).
  EXPECT_EQ(Centred(1400, 800, 100, 40, 1920, 1040).x, 360);
  // The origin of the work area is added to the offset: 40 + 120 = 160.
  EXPECT_EQ(Centred(1400, 800, 100, 40, 1920, 1040).y, 160);
}

struct EdgeLineCase {
  bool debug;
  std::vector<std::wstring> expected;
};

class EdgeCommandLineTest : public ::testing::TestWithParam<EdgeLineCase> {};

TEST_P(EdgeCommandLineTest, StartsAnAppWindowOfItsOwnOnThePage) {
  WindowOptions options;
  options.url = "http://127.0.0.1:38762";
  options.debug = GetParam().debug;
  const std::filesystem::path edge = L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  // The space and the non-ASCII letters show that the path is quoted as one word and not narrowed
  // on the way.
  const std::filesystem::path profile = L"C:\\Users\\J\u00f6rg M\u00fcller\\AppData\\Local\\kestrium-tool\\EdgeProfile";
  // Comparing the split words leaves the exact quoting free, but still fixes their order and
  // number.
  const auto words = split(EdgeCommandLine(edge, options, profile, {260, 120}));
  EXPECT_EQ(words, GetParam().expected);
}

const std::vector<std::wstring> kCommon = {
    L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    L"--app=http://127.0.0.1:38762",
    L"--user-data-dir=C:\\Users\\J\u00f6rg M\u00fcller\\AppData\\Local\\kestrium-tool\\EdgeProfile",
    L"--window-size=1400,800",
    L"--window-position=260,120",
    L"--no-first-run",
    L"--no-default-browser-check"};

std::vector<std::wstring> withDevTools() {
  auto words = kCommon;
  words.push_back(L"--auto-open-devtools-for-tabs");
  return words;
}

INSTANTIATE_TEST_SUITE_P(Modes, EdgeCommandLineTest,
                         ::testing::Values(EdgeLineCase{false, kCommon}, EdgeLineCase{true, withDevTools()}));

TEST(EdgeProfileFolderTest, LiesUnderTheLocalApplicationDataNotTheRoamingOne) {
  const auto profile = EdgeProfileFolder("kestrium-tool");
  EXPECT_EQ(profile.filename(), L"EdgeProfile");
  EXPECT_EQ(profile.parent_path().filename(), L"kestrium-tool");
  // Two steps up from the profile leave the base folder. DataFolder("") is the roaming base with
  // no name joined, so the profile's base must differ from it.
  EXPECT_NE(profile.parent_path().parent_path(), DataFolder("").parent_path() / L"Roaming");
  EXPECT_NE(profile.parent_path().parent_path(), DataFolder(""));
}

}  // namespace
}  // namespace kestrium::platform

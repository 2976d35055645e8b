// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "support/scoped_variable.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrium::platform {
namespace {

using test::ScopedVariable;

// Each case sets HOME and XDG_DATA_HOME for its own duration and compares the folder DataFolder
// returns. HOME is fixed, so the result doesn't depend on who runs the test. An unset, empty or
// relative XDG_DATA_HOME falls back to .local/share under HOME, and an empty application name
// gives the base itself, with no trailing separator.
struct DataFolderCase {
  std::optional<std::string> xdgDataHome;
  std::string appName;
  std::filesystem::path expected;
};

class DataFolderTest : public ::testing::TestWithParam<DataFolderCase> {};

TEST_P(DataFolderTest, JoinsTheBaseWithTheApplicationName) {
  const ScopedVariable home("HOME", "/home/operator");
  const ScopedVariable xdg("XDG_DATA_HOME", GetParam().xdgDataHome);
  EXPECT_EQ(DataFolder(GetParam().appName), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, DataFolderTest,
    ::testing::Values(
        DataFolderCase{"/data/xdg", "kestrium-tool", "/data/xdg/kestrium-tool"},
        DataFolderCase{std::nullopt, "kestrium-tool", "/home/operator/.local/share/kestrium-tool"},
        DataFolderCase{"", "kestrium-tool", "/home/operator/.local/share/kestrium-tool"},
        // A relative value is not a valid base and is ignored.
        DataFolderCase{"relative/xdg", "kestrium-tool",
                       "/home/operator/.local/share/kestrium-tool"},
        DataFolderCase{"/data/xdg", "", "/data/xdg"}));

}  // namespace
}  // namespace kestrium::platform

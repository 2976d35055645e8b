// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "support/files.h"
#include "support/scoped_variable.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kestrium::platform {
namespace {

using namespace std::chrono_literals;
using test::ScopedVariable;
using test::TemporaryFolder;
using test::WaitUntil;

// Children of this process, zombies included.
int childCount() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries of /proc that are not processes have no such file to read, and a process may end
    // during the walk; both are skipped.
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may hold spaces: fields start after its closing one.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    // For "12 (a b) S 7 ..." the text left is "S 7 ...", so the state is read first and the
    // parent's id second.
    fields >> state >> parent;
    if (parent == getpid()) ++count;
  }
  return count;
}

using test::ReadFile;

// PATH leads to a stand-in opener that writes its argument count and arguments to a file.
class OpenUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    std::filesystem::create_directory(bin());
    std::ofstream script(bin() / "xdg-open");
    // The script writes to a ".part" file and renames it at the end, so the record, once it
    // exists, is complete.
    script << "#!/bin/sh\n"
           << "{ printf '%s\\n' \"$#\"; printf '%s\\n' \"$@\"; } > '" << record().string()
           << ".part'\n"
           << "mv '" << record().string() << ".part' '" << record().string() << "'\n";
    // Closed before use: the text must be flushed, and Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    std::filesystem::permissions(bin() / "xdg-open", std::filesystem::perms::owner_all);
  }

  std::filesystem::path bin() const { return folder_.path() / "bin"; }
  std::filesystem::path record() const { return folder_.path() / "record"; }
  std::filesystem::path marker() const { return folder_.path() / "marker"; }

  TemporaryFolder folder_;
};

TEST_F(OpenUrlTest, PassesTheAddressAsOneArgumentThatNothingInterprets) {
  const ScopedVariable path("PATH", bin().string() + ":/usr/bin:/bin");
  const std::string m = marker().string();
  // If a shell ever interpreted the address, one of these separators or substitutions would run
  // touch and create the marker file.
  const std::string url = "http://127.0.0.1/a?b=1&touch " + m + "|touch " + m + ";touch " + m +
                          " $(touch " + m + ") `touch " + m + "`";

  OpenUrl(url);

  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(record()); }, 10s));
  EXPECT_EQ(ReadFile(record()), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker()));
  // Zombies count as children, so zero is reached only once the ended opener has been waited for.
  EXPECT_TRUE(WaitUntil([] { return childCount() == 0; }, 10s)) << "the opener was not reaped";
}

TEST_F(OpenUrlTest, WithoutAnOpenerNothingHappens) {
  const ScopedVariable path("PATH", folder_.path().string());

  OpenUrl("http://127.0.0.1/");

  EXPECT_EQ(childCount(), 0);
}

}  // namespace
}  // namespace kestrium::platform

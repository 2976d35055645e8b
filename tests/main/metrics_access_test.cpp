// SPDX-License-Identifier: Apache-2.0
#include "main/metrics_access.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrium::main {
namespace {

namespace fs = std::filesystem;
// These tests check that a metrics listener gets its bearer token from a strictly formed, private
// file, or runs without one on a loopback address. TokenOfFile is tried on raw bytes first.
// MetricsAccess is then run on real files whose modes, kind or owner differ from one accepted
// file, and last with no file at all. Refusals are matched on a phrase of their error text, so a
// case can't pass by failing for another reason.
const std::string kFileToken(32, 'a');

TEST(TokenOfFile, OneLineOfAtLeast32VisibleCharacters) {
  // Spaces, carriage returns and newlines at the end are dropped before the length counts, while
  // punctuation within the token is kept.
  for (const auto& [bytes, token] : std::vector<std::pair<std::string, std::string>>{
           {kFileToken, kFileToken}, {kFileToken + "\n", kFileToken}, {kFileToken + " \r\n\n", kFileToken},
           {"A-._~+/=" + kFileToken, "A-._~+/=" + kFileToken}}) {
    const auto parsed = TokenOfFile(bytes);
    ASSERT_TRUE(parsed) << bytes;
    EXPECT_EQ(*parsed, token);
  }
  // Length is judged after trimming: 31 letters and two newlines make 33 bytes, yet are refused.
  // An inner space, a leading newline, a second line, a control character or a non-ASCII letter
  // refuses the whole file, however long it is.
  for (const std::string& bad : {std::string(31, 'a'), std::string(31, 'a') + "\n\n", kFileToken.substr(1) + " x",
                                 "\n" + kFileToken, kFileToken + "\nsecond", kFileToken + "\x7f", std::string("\xc3\xa9") + kFileToken,
                                 std::string()}) {
    EXPECT_FALSE(TokenOfFile(bad)) << bad;
  }
}

class MetricsAccessFiles : public testing::Test {
 protected:
  // The mode is set after the stream has closed, since a file made read-only first could not be
  // opened for writing. It replaces the mode the umask gave, so each file has exactly the bits
  // named.
  fs::path write(const std::string& name, const std::string& bytes, fs::perms perms) {
    const fs::path file = folder_.path() / name;
    std::ofstream(file) << bytes;
    fs::permissions(file, perms);
    return file;
  }
  test::TemporaryFolder folder_;
};

TEST_F(MetricsAccessFiles, TakesOnlyAPrivateFileOfTheProgramsUser) {
  // This address is not loopback, so a token is required and the outcome rests on the file alone.
  const ListenAddress anywhere{.address = "0.0.0.0", .port = 9464};
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path good = write("good", kFileToken + "\n", ownerOnly);
  auto access = MetricsAccess(anywhere, good.string());
  ASSERT_TRUE(access) << access.error().text;
  EXPECT_EQ(access->bearerToken, kFileToken);
  EXPECT_TRUE(MetricsAccess(anywhere, write("read-only", kFileToken, fs::perms::owner_read).string()));

  // The link leads to the file accepted above, so only its being a link can refuse it.
  const fs::path link = folder_.path() / "link";
  fs::create_symlink(good, link);
  const fs::path otherUsers = write("other", kFileToken, ownerOnly | fs::perms::others_read);
  const fs::path group = write("group", kFileToken, ownerOnly | fs::perms::group_read);
  // Whoever may write the file may choose the token (modes 0602 and 0620).
  const fs::path othersWrite = write("others-write", kFileToken, ownerOnly | fs::perms::others_write);
  const fs::path groupWrites = write("group-writes", kFileToken, ownerOnly | fs::perms::group_write);
  const fs::path shortToken = write("short", std::string(31, 'a'), ownerOnly);
  // Giving a file away takes root; otherwise the case checks a file of ours again (accepted
  // above), and is left out.
  const fs::path notOurs = write("not-ours", kFileToken, ownerOnly);
  // A group of -1 leaves the group unchanged, so only the owner differs from the accepted file.
  const bool givenAway = chown(notOurs.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0;
  fs::create_directory(folder_.path() / "folder");
  const struct Case {
    fs::path file;
    const char* says;
  } refused[] = {
      {link, "symbolic link"},   {otherUsers, "readable by other users"}, {group, "readable by other users"},
      {othersWrite, "writable by other users"}, {groupWrites, "writable by other users"},
      {shortToken, "32"},        {notOurs, "not owned"},                 {folder_.path() / "folder", "not a regular file"},
      {folder_.path() / "none", "cannot open"},
  };
  for (const Case& c : refused) {
    if (c.file == notOurs && !givenAway) continue;
    const auto refusal = MetricsAccess(anywhere, c.file.string());
    ASSERT_FALSE(refusal) << c.file;
    EXPECT_NE(refusal.error().text.find(c.says), std::string::npos) << refusal.error().text;
  }
}

TEST(MetricsAccess, WithoutATokenFileOnlyLoopback) {
  for (const char* loopback : {"127.0.0.1", "127.5.6.7", "::1"}) {
    const auto access = MetricsAccess({.address = loopback, .port = 9464}, "");
    ASSERT_TRUE(access) << loopback;
    EXPECT_EQ(access->bearerToken, "");
  }
  for (const char* other : {"0.0.0.0", "192.168.1.10", "::", "10.0.0.1"}) {
    const auto refusal = MetricsAccess({.address = other, .port = 9464}, "");
    ASSERT_FALSE(refusal) << other;
    EXPECT_NE(refusal.error().text.find("-metrics-token-file"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrium::main

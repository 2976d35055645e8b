// SPDX-License-Identifier: Apache-2.0
#include "common/settings.h"

#include "support/scoped_variable.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrium::common {
namespace {

using test::ScopedVariable;

// Checks that the default login and the SSH password come from environment variables when these
// are set, and from built-in values otherwise. The third case mixes both sources, so each variable
// is decided by itself.
TEST(SettingsTest, DefaultsAreTheFactoryValuesUnlessTheEnvironmentSetsThem) {
  struct Case {
    std::optional<std::string> username, password, ssh;
    std::string wantUsername, wantPassword, wantSSH;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "admin", "tulex", "K4Rotor7086"},
      {"operator", "s3cret \"quoted\"", "root pass", "operator", "s3cret \"quoted\"", "root pass"},
      {std::nullopt, "", "", "admin", "", ""},  // set but empty is a value of its own
  };
  for (const Case& c : cases) {
    // These need names: an unnamed temporary would be destroyed at the end of its own statement,
    // before the functions below read the environment.
    const ScopedVariable username(kUsernameVariable, c.username);
    const ScopedVariable password(kPasswordVariable, c.password);
    const ScopedVariable ssh(kSSHPasswordVariable, c.ssh);
    const Credentials defaults = DefaultCredentials();
    EXPECT_EQ(defaults.username, c.wantUsername);
    EXPECT_EQ(defaults.password, c.wantPassword);
    EXPECT_EQ(SSHPassword(), c.wantSSH);
  }
}

}  // namespace
}  // namespace kestrium::common

// SPDX-License-Identifier: Apache-2.0
// Machines with different web passwords, given on the command line.
#include "clients.h"

namespace kestrium::test {
namespace {

// Starts its own farm with three passwords for four kr5 machines and checks that the list wraps
// around, that commas alone split it, and that a reset restores the given password.
TEST(FarmsimPasswords, Kr5MachinesTakeTheGivenPasswordsInTurn) {
  FarmSim farm({.first = "127.1.9.40", .kr5 = 4, .krx = 1, .options = {"--kr5-passwords", "tulex,second,th:ird"}});
  const std::vector<std::string> expected = {"tulex", "second", "th:ird", "tulex"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string ip = farm.Address(i);
    SCOPED_TRACE(ip);
    EXPECT_EQ(farm.Machine(ip)["webPassword"], expected[i]);
    EXPECT_NE(Kr5Token(ip, expected[i]), "");
    // Tries the next password of the list: for i = 3 that is index 1, "second", while the machine
    // takes "tulex".
    EXPECT_EQ(Kr5Token(ip, expected[(i + 1) % 3]), "");
  }
  EXPECT_EQ(farm.Machine(farm.Address(4))["webPassword"], "admin") << "krx machines keep theirs";

  farm.SetState(farm.Address(1), {{"webPassword", "changed"}});
  farm.Reset();
  EXPECT_EQ(farm.Machine(farm.Address(1))["webPassword"], "second") << "a reset goes back to the given password";
}

}  // namespace
}  // namespace kestrium::test

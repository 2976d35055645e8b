// SPDX-License-Identifier: Apache-2.0
// One shell command over SSH with password authentication: connect, authenticate, run the
// command in one session, collect its output and exit status, and close, on every path.
//
// The machine's host key is accepted whatever it is (machines regenerate their keys and are
// reached by bare address), the user's SSH configuration files are not read, and the legacy
// host-key and key-exchange algorithms of old firmware are offered. The password never appears
// in an error text.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace kestrium::transport {

struct SSHTarget {
  std::string host;
  unsigned short port = 22;
  std::string user;
  std::string password;
};

// Blocking (run it on a BlockingPool), bounded by kSSHConnectLimit per connection step and
// kSSHCommandLimit for the command. Gives the command's standard output (at most
// kSSHOutputLimit bytes of it); an exit status other than 0 is an error.
common::Result<std::string> RunSSHCommand(const SSHTarget& target, std::string_view command);

}  // namespace kestrium::transport

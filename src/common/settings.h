// Process-wide settings, in memory only: they start from their defaults at every start.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::common {

inline constexpr std::string_view kDefaultUsername = "admin";
inline constexpr std::string_view kDefaultPassword = "tulex";
inline constexpr std::string_view kDefaultSSHPassword = "K4Rotor7086";
// Overrides the SSH root password of krx machines; never printed.
inline constexpr const char* kSSHPasswordVariable = "KESTRIUM_SSH_PASSWORD";

// The device web credentials used by every kr5 login. Read and replaced as one pair, so a login
// never sees the user name of one write with the password of another.
struct Credentials {
  std::string username{kDefaultUsername};
  std::string password{kDefaultPassword};
};

Credentials LoadCredentials();
void StoreCredentials(Credentials credentials);

// The root password for SSH to krx machines: KESTRIUM_SSH_PASSWORD, or the factory default.
std::string SSHPassword();

}  // namespace kestrium::common

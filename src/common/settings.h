// SPDX-License-Identifier: Apache-2.0
// The program's settings, in memory only: they start from their defaults at every start.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::common {

inline constexpr std::string_view kDefaultUsername = "admin";
inline constexpr std::string_view kDefaultPassword = "tulex";
inline constexpr std::string_view kDefaultSSHPassword = "K4Rotor7086";
// Override the factory values above; never printed.
inline constexpr const char* kUsernameVariable = "KESTRIUM_DEVICE_USERNAME";
inline constexpr const char* kPasswordVariable = "KESTRIUM_DEVICE_PASSWORD";
inline constexpr const char* kSSHPasswordVariable = "KESTRIUM_SSH_PASSWORD";

// The device web credentials used by every kr5 login. Read and replaced as one pair, so a login
// never sees the user name of one write with the password of another.
struct Credentials {
  std::string username;
  std::string password;

  bool operator==(const Credentials&) const = default;
};

// The credentials every start begins with, and the ones the one-shot scans always use:
// KESTRIUM_DEVICE_USERNAME and KESTRIUM_DEVICE_PASSWORD, or the factory values.
Credentials DefaultCredentials();

// The further pairs that kr5 logins may try after today's pair, in the operator's order: farms
// mix machines with different web passwords. Replaced whole, like today's pair; starts empty.
inline constexpr std::size_t kMaxCredentialList = 8;
using CredentialList = std::vector<Credentials>;

// The credentials the operator set: today's pair (DefaultCredentials at first) and the list.
// Safe from any thread.
class Settings {
 public:
  Settings();

  Credentials LoadCredentials() const;
  void StoreCredentials(Credentials credentials);
  std::shared_ptr<const CredentialList> LoadCredentialList() const;
  void StoreCredentialList(CredentialList list);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Credentials> credentials_;        // guarded by mutex_
  std::shared_ptr<const CredentialList> credentialList_;  // guarded by mutex_
};

// The root password for SSH to krx machines: KESTRIUM_SSH_PASSWORD, or the factory default.
std::string SSHPassword();

}  // namespace kestrium::common

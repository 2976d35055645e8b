// SPDX-License-Identifier: Apache-2.0
#include "common/settings.h"

#include <cstdlib>
#include <memory>

namespace kestrium::common {
namespace {

// Keeps the credentials in memory as shared pointers to constant objects, guarded by one mutex. A
// store builds its new object before taking the lock and only swaps the pointer under it; a load
// takes a copy of the pointer, so a reader keeps the old value whole while a writer replaces it.
// The starting values come from environment variables, where one that is set but empty still
// counts as set.
std::string variableOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return std::string(value != nullptr ? std::string_view(value) : fallback);
}

}  // namespace

Credentials DefaultCredentials() {
  return {variableOr(kUsernameVariable, kDefaultUsername), variableOr(kPasswordVariable, kDefaultPassword)};
}

// The list starts as an empty vector, not a null pointer, so readers may dereference it without a
// check.
Settings::Settings()
    : credentials_(std::make_shared<const Credentials>(DefaultCredentials())),
      credentialList_(std::make_shared<const CredentialList>()) {}

Credentials Settings::LoadCredentials() const {
  std::shared_ptr<const Credentials> current;
  {
    std::lock_guard lock(mutex_);
    current = credentials_;
  }
  // Copied outside the lock: `current` keeps the pair alive even when a store replaces it
  // meanwhile.
  return *current;
}

void Settings::StoreCredentials(Credentials next) {
  auto replacement = std::make_shared<const Credentials>(std::move(next));
  std::lock_guard lock(mutex_);
  credentials_ = std::move(replacement);
}

std::shared_ptr<const CredentialList> Settings::LoadCredentialList() const {
  std::lock_guard lock(mutex_);
  return credentialList_;
}

void Settings::StoreCredentialList(CredentialList next) {
  auto replacement = std::make_shared<const CredentialList>(std::move(next));
  std::lock_guard lock(mutex_);
  credentialList_ = std::move(replacement);
}

std::string SSHPassword() { return variableOr(kSSHPasswordVariable, kDefaultSSHPassword); }

}  // namespace kestrium::common

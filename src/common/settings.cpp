#include "common/settings.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace kestrium::common {
namespace {

std::string variableOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return std::string(value != nullptr ? std::string_view(value) : fallback);
}

std::mutex credentialsMutex;
std::shared_ptr<const Credentials> credentials = std::make_shared<const Credentials>(DefaultCredentials());
std::shared_ptr<const CredentialList> credentialList = std::make_shared<const CredentialList>();

}  // namespace

Credentials DefaultCredentials() {
  return {variableOr(kUsernameVariable, kDefaultUsername), variableOr(kPasswordVariable, kDefaultPassword)};
}

Credentials LoadCredentials() {
  std::shared_ptr<const Credentials> current;
  {
    std::lock_guard lock(credentialsMutex);
    current = credentials;
  }
  return *current;
}

void StoreCredentials(Credentials next) {
  auto replacement = std::make_shared<const Credentials>(std::move(next));
  std::lock_guard lock(credentialsMutex);
  credentials = std::move(replacement);
}

std::shared_ptr<const CredentialList> LoadCredentialList() {
  std::lock_guard lock(credentialsMutex);
  return credentialList;
}

void StoreCredentialList(CredentialList next) {
  auto replacement = std::make_shared<const CredentialList>(std::move(next));
  std::lock_guard lock(credentialsMutex);
  credentialList = std::move(replacement);
}

std::string SSHPassword() { return variableOr(kSSHPasswordVariable, kDefaultSSHPassword); }

}  // namespace kestrium::common

#include "common/settings.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace kestrium::common {
namespace {

std::mutex credentialsMutex;
std::shared_ptr<const Credentials> credentials = std::make_shared<const Credentials>();

}  // namespace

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

std::string SSHPassword() {
  const char* value = std::getenv(kSSHPasswordVariable);
  return value != nullptr ? std::string(value) : std::string(kDefaultSSHPassword);
}

}  // namespace kestrium::common

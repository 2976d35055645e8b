// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrium::platform {

namespace {

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

std::filesystem::path DataFolder(std::string_view appName) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid and ignored, as desktop conventions require.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    base = homeFolder() / ".local" / "share";
  }
  return appName.empty() ? base : base / appName;
}

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/text_windows.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace kestrium::platform {

namespace {

// The executable's own folder: where the window keeps its files when the user has no
// application data folder.
std::filesystem::path executableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
  return {};
}

}  // namespace

// The roaming application data folder from the known-folder API, rather than the APPDATA
// variable, which any parent process may set to anything.
std::filesystem::path DataFolder(std::string_view appName) {
  std::filesystem::path base;
  PWSTR found = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &found))) {
    base = std::filesystem::path(std::wstring(found));
  } else {
    base = executableFolder();
  }
  CoTaskMemFree(found);
  return appName.empty() ? base : base / Utf16(appName);
}

}  // namespace kestrium::platform

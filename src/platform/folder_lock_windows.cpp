// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/text_windows.h"

#include <windows.h>

#include <system_error>

namespace kestrium::platform {
namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Result<FolderLock> FolderLock::Take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kFolderLockName;
  // The folder inherits the access of the user's application data folder, which is the user's own.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return common::MakeError("cannot make " + Utf8(folder.native()) + ": " + ec.message());
  // Opened without sharing: a second open fails while this handle lives, in any process.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return common::MakeError(Utf8(folder.native()) + " is in use by another copy of the program");
    }
    return common::MakeError("cannot open " + Utf8(file.native()) + ": " + SystemMessage(error));
  }
  return FolderLock(reinterpret_cast<std::intptr_t>(handle));
}

FolderLock::~FolderLock() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

}  // namespace kestrium::platform

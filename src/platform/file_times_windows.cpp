// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/text_windows.h"

#include <windows.h>

namespace kestrium::platform {

namespace {

// FILETIME counts 100 ns steps since 1601-01-01; the system clock counts since 1970-01-01.
constexpr long long kFileTimeAtUnixEpoch = 116444736000000000LL;

FILETIME fileTime(std::chrono::system_clock::time_point time) {
  // One second after the Unix epoch gives 10,000,000 steps plus the offset, 116444736010000000.
  const auto steps = std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
                         time.time_since_epoch()).count() + kFileTimeAtUnixEpoch;
  FILETIME at;
  // FILETIME holds the count as two 32-bit halves, so the 64-bit value is masked for the low one
  // and shifted for the high one.
  at.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(steps) & 0xFFFFFFFFu);
  at.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(steps) >> 32);
  return at;
}

}  // namespace

Result<void> SetFileTimes(const std::filesystem::path& file,
                          std::chrono::system_clock::time_point time) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file. Sharing everything
  // avoids a clash with the access that other handles already have.
  HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const auto failed = [&file] {
    return common::MakeError("chtimes " + Utf8(file.wstring()) + ": " + SystemMessage(GetLastError()));
  };
  if (handle == INVALID_HANDLE_VALUE) return failed();
  const FILETIME at = fileTime(time);
  // The null pointer leaves the creation time as it is.
  const bool set = SetFileTime(handle, nullptr, &at, &at) != 0;
  Result<void> result;
  // The error is built before CloseHandle, which could replace the code that GetLastError gives.
  if (!set) result = failed();
  CloseHandle(handle);
  return result;
}

}  // namespace kestrium::platform

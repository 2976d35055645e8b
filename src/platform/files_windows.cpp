// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/text_windows.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace kestrium::platform {

namespace {

// Opens files by their UTF-16 names and creates new ones under random names. CreatePrivateFile
// takes a name from randomLetters and asks for a file that must not exist yet, drawing another
// only when the name is taken, up to this many times. The handle then passes through a C
// descriptor to a stdio stream, each layer taking over ownership from the one below.
constexpr int kNameAttempts = 16;

// Eight bytes become 16 hexadecimal digits, the high half of each byte first: 0xA7 gives "a7".
std::wstring randomLetters() {
  unsigned char bytes[8] = {};
  BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring letters;
  for (const unsigned char byte : bytes) {
    letters += kDigits[byte >> 4];
    letters += kDigits[byte & 0xF];
  }
  return letters;
}

}  // namespace

std::FILE* OpenFile(const std::filesystem::path& file, const char* mode) {
  return _wfopen(file.c_str(), Utf16(mode).c_str());
}

// CREATE_NEW fails on any name already there, a planted link included. The file inherits the
// folder's permissions: the user's temporary folder is the user's own.
Result<PrivateFile> CreatePrivateFile(const std::filesystem::path& folder, std::string_view prefix) {
  // Starting with the one code that is retried lets the loop run at all. Any other error ends it,
  // and the last one is reported.
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::filesystem::path path = folder / (Utf16(prefix) + randomLetters());
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      continue;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (file == nullptr) {
      if (fd >= 0) {
        // _close also closes the handle under the descriptor; CloseHandle is only for a handle
        // that no descriptor took over.
        _close(fd);
      } else {
        CloseHandle(handle);
      }
      DeleteFileW(path.c_str());
      return common::MakeError("cannot open the new file");
    }
    return PrivateFile{path, file};
  }
  return common::MakeError(SystemMessage(error));
}

}  // namespace kestrium::platform

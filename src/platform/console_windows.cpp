#include "platform/platform.h"

#include <windows.h>

#include <cstdio>

namespace kestrium::platform {

namespace {

bool leadsSomewhere(DWORD stream) {
  const HANDLE handle = GetStdHandle(stream);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

// A program of the GUI subsystem starts without standard streams unless its parent gave it some
// (a redirect to a file or pipe): only then does it borrow the console of the program that
// started it. Lines are written in UTF-8.
void UseParentConsole() {
  if (leadsSomewhere(STD_OUTPUT_HANDLE) && leadsSomewhere(STD_ERROR_HANDLE)) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleOutputCP(CP_UTF8);
  if (!leadsSomewhere(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
  if (!leadsSomewhere(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace kestrium::platform

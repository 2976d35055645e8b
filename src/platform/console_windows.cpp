// SPDX-License-Identifier: Apache-2.0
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

// A program of the GUI subsystem starts without a console. Started from one, it joins it, so that
// Ctrl+C and closing it reach the program (also when its lines go to a file or pipe); lines go to
// that console, in UTF-8, only where the parent gave no stream of its own.
void UseParentConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleOutputCP(CP_UTF8);
  if (!leadsSomewhere(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
  if (!leadsSomewhere(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
#include "support/wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrium::test {

// Wine's ntdll exports wine_get_version and the one of Windows does not, so finding the symbol
// decides; other platforms give false.
bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace kestrium::test

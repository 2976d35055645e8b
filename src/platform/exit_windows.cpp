// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <windows.h>

namespace kestrium::platform {

// ExitProcess would first detach every library with the other threads stopped wherever they were;
// the C runtime's thread support can wait there for ever (seen under Wine). Terminating skips it.
void ExitNow(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

}  // namespace kestrium::platform

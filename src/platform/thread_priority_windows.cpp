// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <windows.h>

namespace kestrium::platform {

// Affects only the calling thread; a failure is ignored and changes nothing.
void LowerThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <windows.h>

namespace kestrium::platform {

// The C runtime allocates for every thread from the one process heap already. What is set here
// is that a corrupted heap ends the program at once instead of being used further.
void UseOneHeap() { HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0); }

}  // namespace kestrium::platform

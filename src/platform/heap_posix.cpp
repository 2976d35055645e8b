// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrium::platform {

// Limits glibc's malloc to one arena; with another C library it does nothing.
void UseOneHeap() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <unistd.h>

namespace kestrium::platform {

void ExitNow(int status) { _exit(status); }

}  // namespace kestrium::platform

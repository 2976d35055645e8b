// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

namespace kestrium::platform {

// A Linux program inherits its standard streams wherever it was started: nothing to do.
void UseParentConsole() {}

}  // namespace kestrium::platform

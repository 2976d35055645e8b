// SPDX-License-Identifier: Apache-2.0
// The stop requests of a Windows program, for the waits of the platform files: an event set once
// Ctrl+C, Ctrl+Break, the console closing, log-off, shutdown or WM_CLOSE to the program's hidden
// top-level window asks the program to end. The first call starts watching.
#pragma once

#include <windows.h>

namespace kestrium::platform {

HANDLE WatchStopRequests();

}  // namespace kestrium::platform

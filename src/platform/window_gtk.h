// SPDX-License-Identifier: Apache-2.0
// The GTK + WebKit window: built into the window module (kWindowModuleName) that RunWindow loads,
// and linked directly by the window tests.
#pragma once

#include "platform/platform.h"

namespace kestrium::platform {

// What RunWindow does once the module is loaded.
Result<void> RunGtkWindow(const WindowOptions& options);

// The module's entry, looked up by this name; C linkage so that the name is plain.
inline constexpr const char* kWindowEntryName = "kestrium_window_run";
using WindowEntry = void (*)(const WindowOptions* options, Result<void>* result);

}  // namespace kestrium::platform

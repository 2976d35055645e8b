// SPDX-License-Identifier: Apache-2.0
// The window on Windows: the system's Microsoft Edge in app mode on the page, with a profile
// folder of the program's own, so that it is a browser instance of its own.
#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrium::platform {

// Edge's full path from its App Paths registry entry (the machine's, then the user's); never a
// search of PATH or the working folder. None when it is not installed.
std::optional<std::filesystem::path> FindEdge();

// The folder of the program's own Edge profile: under the local (not roaming) application data.
std::filesystem::path EdgeProfileFolder(std::string_view appName);

// Where a window of the given size is centred on a work area.
struct Placement {
  int x = 0;
  int y = 0;
};
Placement Centred(int width, int height, int areaLeft, int areaTop, int areaWidth, int areaHeight);

// The whole command line Edge is started with (its own path first, each argument quoted as
// Windows splits command lines): app mode on the page, the profile, the size and place, no
// first-run pages; with `debug` the developer tools open with the page.
std::wstring EdgeCommandLine(const std::filesystem::path& edge, const WindowOptions& options,
                             const std::filesystem::path& profile, Placement at);

// One argument quoted so that the program's command-line splitter gives it back unchanged.
std::wstring QuoteArgument(std::wstring_view argument);

}  // namespace kestrium::platform

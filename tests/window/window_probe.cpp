// SPDX-License-Identifier: Apache-2.0
// Shows one window through the GTK window code, for the window tests:
//   kestrium-window-probe <url> <data folder> [debug]
// Exit status 0 once the window was closed, 1 when it could not be shown.
#include "platform/window_gtk.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <url> <data folder> [debug]\n", argv[0]);
    return 2;
  }
  kestrium::platform::WindowOptions options;
  options.url = argv[1];
  options.dataFolder = argv[2];
  options.debug = argc > 3 && std::string_view(argv[3]) == "debug";
  const auto shown = kestrium::platform::RunGtkWindow(options);
  if (!shown) {
    std::fprintf(stderr, "%s\n", shown.error().text.c_str());
    return 1;
  }
  return 0;
}

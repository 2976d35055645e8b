// SPDX-License-Identifier: Apache-2.0
// A private X server for window tests and the few Xlib calls they need. Under a bare Xvfb there
// is no window manager: windows are direct children of the root, keep the size and place their
// program asks for, and are closed by sending them WM_DELETE_WINDOW ourselves.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

// Xlib's display; its header is kept out so that its macros (None, Bool ...) do not reach tests.
struct _XDisplay;

namespace kestrium::test {

using XWindow = unsigned long;  // an X window id

// Xvfb on a display number it picks itself (-displayfd), listening on no TCP port, never
// resetting. Stopped by its PID when the object goes away. Check ok() (and error()) after
// construction.
class Xvfb {
 public:
  static constexpr int kScreenWidth = 2400;
  static constexpr int kScreenHeight = 1200;

  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }  // ":N", for DISPLAY

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// The environment of a windowed program under test: the test's display, X11 only, and its
// XDG data, cache and config folders below `home` (created here).
std::vector<std::string> WindowEnvironment(const std::string& display, const std::filesystem::path& home);

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One Xlib connection to a display. Opening one makes X errors non-fatal for the whole process
// (windows under test come and go between requests).
class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool ok() const { return display_ != nullptr; }

  // A shown top-level window (not a popup) whose owner declared this PID (_NET_WM_PID), or whose
  // title is this text; the first found.
  std::optional<XWindow> FindByPid(pid_t pid);
  std::optional<XWindow> FindByTitle(const std::string& title);

  // _NET_WM_NAME, else WM_NAME; empty when neither is set.
  std::string Title(XWindow window);
  // Position relative to the root window, and size.
  WindowGeometry Geometry(XWindow window);

  // The longest horizontal run of pixels of exactly this colour (0xRRGGBB) in any row of the
  // window as it is drawn now; 0 when the window cannot be read.
  int LongestRun(XWindow window, unsigned long rgb);

  // What a window manager sends when the user clicks the close button.
  void SendDeleteWindow(XWindow window);
  // Gives the window the input focus and types Ctrl and a letter key (XTEST).
  void PressControlKey(XWindow window, char letter);
  // Gives the window the input focus and types one key named by its keysym ("Return").
  void PressKey(XWindow window, const std::string& keysym);

 private:
  std::optional<XWindow> findTopLevel(const std::function<bool(XWindow)>& matches);
  // Presses the keys in order and releases them in reverse order, with the focus on the window.
  void typeChord(XWindow window, const std::vector<std::string>& keysyms);

  _XDisplay* display_ = nullptr;
};

}  // namespace kestrium::test

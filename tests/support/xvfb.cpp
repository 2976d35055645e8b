// SPDX-License-Identifier: Apache-2.0
#include "support/build_paths.h"
#include "support/xvfb.h"

#include "support/wait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <vector>

// Starts a private Xvfb and talks to it through Xlib. The Xvfb constructor spawns the server and
// reads its display number from a pipe; on failure it leaves a text in error_ and display_ stays
// empty. XConnection then opens a display by name, and its Find methods search the root's children
// for the window ids that the other methods take. WindowEnvironment() gives the settings that
// point the program under test to the same display.
extern char** environ;

namespace kestrium::test {

namespace {

constexpr std::chrono::milliseconds kXvfbStartLimit{15000};
constexpr std::chrono::milliseconds kXvfbStopLimit{5000};
constexpr std::chrono::milliseconds kPollStep{50};

// With WNOHANG, waitpid() gives 0 while the child still runs and its PID once it has been reaped,
// so a true result also means that no zombie is left.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  return WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, limit);
}

// Reads the display number Xvfb writes once it accepts connections.
std::string readDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kXvfbStartLimit;
  // The number may come in pieces, so reading goes on until the newline: "9" and then "9\n" give
  // "99". End of file ends the loop early, and digits without their newline count as no number.
  while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd wait{fd, POLLIN, 0};
    // Waits 50 ms at most, so that the deadline is looked at again; an interrupted poll is simply
    // retried.
    if (poll(&wait, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
    char buffer[16];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  if (const auto end = number.find('\n'); end != std::string::npos) return number.substr(0, end);
  return {};
}

// Xlib's default handler ends the process, but a window may go away between two requests about
// it; the helpers then see empty answers instead.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

Xvfb::Xvfb() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  // The write end goes to Xvfb as fd 3, without close-on-exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string screen =
      std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
  // Without -noreset the server starts over whenever its last client leaves, and refuses
  // connections meanwhile: between two tests, for example.
  std::vector<std::string> words = {"Xvfb", "-displayfd", "3",      "-nolisten", "tcp",
                                    "-noreset", "-screen", "0", screen};
  std::vector<char*> argv;
  // argv points into the strings of `words`, so these must stay alive and unchanged until
  // posix_spawnp() has returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or read() would not see end of file when Xvfb
  // exits without reporting a number.
  close(pipeFds[1]);
  // posix_spawnp() returns the error number itself, so errno is not consulted. With pid_ back at
  // -1 the destructor signals nothing.
  if (spawned != 0) {
    pid_ = -1;
    close(pipeFds[0]);
    error_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
    return;
  }
  const std::string number = readDisplayNumber(pipeFds[0]);
  close(pipeFds[0]);
  // pid_ stays set here: ok() is false because display_ is empty, but the destructor still stops
  // the process.
  if (number.empty()) {
    error_ = "Xvfb did not report a display in time";
    return;
  }
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  // kill() with 0 or -1 would signal the whole process group or every process it may reach, so a
  // server that never started has to return here.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!waitForExit(pid_, kXvfbStopLimit)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

XConnection::XConnection(const std::string& display) {
  XSetErrorHandler(ignoreError);
  display_ = XOpenDisplay(display.c_str());
}

XConnection::~XConnection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<XWindow> XConnection::findTopLevel(const std::function<bool(XWindow)>& matches) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<XWindow> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // A window may have gone since XQueryTree() listed it; it is skipped and the search goes on
    // with the next child.
    if (XGetWindowAttributes(display_, children[i], &attributes) == 0) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (matches(children[i])) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<XWindow> XConnection::FindByPid(pid_t pid) {
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  return findTopLevel([&](XWindow window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    bool same = false;
    if (XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &left, &data) == Success &&
        data != nullptr) {
      // Xlib hands out properties of format 32 as an array of long, which is 64 bits wide on
      // 64-bit Linux, so the value is read as unsigned long and not as a 32-bit type.
      same = format == 32 && items == 1 &&
             static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      XFree(data);
    }
    return same;
  });
}

std::optional<XWindow> XConnection::FindByTitle(const std::string& wanted) {
  return findTopLevel([&](XWindow window) { return Title(window) == wanted; });
}

std::string XConnection::Title(XWindow window) {
  const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes of the title.
  if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                         &left, &data) == Success &&
      data != nullptr) {
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    // A property of another type comes back without items, so its empty text is dropped and
    // WM_NAME is asked instead.
    if (type == utf8) return text;
  }
  char* name = nullptr;
  if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
    std::string text(name);
    XFree(name);
    return text;
  }
  return {};
}

WindowGeometry XConnection::Geometry(XWindow window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return {};
  int x = 0;
  int y = 0;
  Window child = 0;
  // Maps the window's own corner (0, 0) to root coordinates; attributes.x and attributes.y would
  // be relative to the parent, which need not be the root.
  XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

int XConnection::LongestRun(XWindow window, unsigned long rgb) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) return 0;
  XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  int longest = 0;
  for (int y = 0; y < image->height; ++y) {
    int run = 0;
    for (int x = 0; x < image->width; ++x) {
      // The mask drops whatever lies above the 24 colour bits. A row of match, match, other, match
      // gives runs of 1, 2, 0 and 1, so the longest is 2.
      run = (XGetPixel(image, x, y) & 0xffffff) == rgb ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  XDestroyImage(image);
  return longest;
}

void XConnection::SendDeleteWindow(XWindow window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  // Xlib buffers requests, and nothing here waits for an answer, so without the flush the event
  // could stay in this process.
  XFlush(display_);
}

void XConnection::typeChord(XWindow window, const std::vector<std::string>& keysyms) {
  // Without a window manager nobody gives the window the focus that typed keys go to.
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  std::vector<KeyCode> keys;
  for (const auto& name : keysyms) keys.push_back(XKeysymToKeycode(display_, XStringToKeysym(name.c_str())));
  // For Ctrl and q the events are Control down, q down, q up, Control up, so the modifier is held
  // for as long as the letter is.
  for (const KeyCode key : keys) XTestFakeKeyEvent(display_, key, True, CurrentTime);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) XTestFakeKeyEvent(display_, *key, False, CurrentTime);
  XFlush(display_);
}

void XConnection::PressControlKey(XWindow window, char letter) {
  typeChord(window, {"Control_L", std::string(1, letter)});
}

void XConnection::PressKey(XWindow window, const std::string& keysym) { typeChord(window, {keysym}); }

std::vector<std::string> WindowEnvironment(const std::string& display, const std::filesystem::path& home) {
  std::vector<std::string> environment = {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "GDK_BACKEND=x11",
                                          // WebKit's helper processes outlive the program by a
                                          // moment, when the folder is gone already.
                                          "MESA_SHADER_CACHE_DISABLE=true",
                                          "LSAN_OPTIONS=suppressions=" + std::string(kSourceDir) +
                                              "/tests/window/gtk_leaks.supp"};
  for (const char* folder : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    std::error_code ignored;
    std::filesystem::create_directories(home / folder, ignored);
    environment.push_back(std::string(folder) + "=" + (home / folder).string());
  }
  return environment;
}

}  // namespace kestrium::test

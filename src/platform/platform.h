// SPDX-License-Identifier: Apache-2.0
// The seams between the program and the operating system. One implementation file per seam and
// system (network_posix.cpp, open_posix.cpp, window_gtk.cpp ...), chosen by CMake; the window
// itself is a module of its own (window_gtk.h).
#pragma once

#include "common/result.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::platform {

using common::Result;

// A network interface as the system lists it.
struct NetworkInterface {
  int index = 0;
  std::string name;
};

// The system's interfaces, in its own order.
Result<std::vector<NetworkInterface>> Interfaces();

// One IPv4 address of an adapter, as fixed 16-byte text fields padded with NUL bytes.
struct AdapterAddress {
  std::array<char, 16> address{};
  std::array<char, 16> mask{};
};

// An adapter and its IPv4 addresses, keyed by its interface index.
struct Adapter {
  int index = 0;
  std::vector<AdapterAddress> addresses;
};

// The IPv4 adapter list, in the interfaces' index order.
Result<std::vector<Adapter>> AdapterList();

// Hands a web address to the desktop's opener as one argument (no shell). Does not wait for the
// opener; the child is reaped so that no zombie stays behind. Failures are not reported.
void OpenUrl(const std::string& url);

// The folder where the window keeps its files, joined with the application name: $XDG_DATA_HOME
// (else ~/.local/share) on Linux; the roaming application data folder on Windows.
std::filesystem::path DataFolder(std::string_view appName);

// The lock of a data folder, held while it lives, so that one copy of the program at a time runs
// on a folder: the file kFolderLockName in it, locked (flock on Linux; opened without sharing on
// Windows). The system lets go of it when the process ends, however it ends.
class FolderLock {
 public:
  // Takes the lock, making the folder (for this user only) and its lock file when missing. Fails
  // when another FolderLock holds it, in this process or another ("in use by another copy"), or
  // the folder or file cannot be made or opened.
  static Result<FolderLock> Take(const std::filesystem::path& folder);
  FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a descriptor on Linux, a HANDLE on Windows; -1 once moved from
};

inline constexpr const char* kFolderLockName = "instance.lock";

// Ends the process at once with `status`: no clean-up of the C++ runtime or of libraries, which
// running threads could keep waiting. Standard streams must be flushed first.
[[noreturn]] void ExitNow(int status);

// The local calendar time of `time` (thread-safe).
std::tm LocalTime(std::time_t time);

// Sends this program's standard output and error to the console of the program that started it,
// when they lead nowhere: a Windows program without a console window of its own has none. On
// Linux the streams are inherited as they are.
void UseParentConsole();

// The requests to end a program that shows no window: SIGINT and SIGTERM on Linux; on Windows
// Ctrl+C, Ctrl+Break, the console closing, and log-off, shutdown and taskkill (WM_ENDSESSION,
// WM_CLOSE to a hidden top-level window). Made before any other thread starts; Release() then
// gives the requests their default course again in the calling thread, Wait() takes them.
class StopRequests {
 public:
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // On Linux, threads started since the construction keep the signals held, for Wait() alone.
  void Release();
  // Blocks the calling thread until a request comes.
  void Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Makes every thread allocate from one heap. Called once at start, before any thread. Much of
// the program's memory is allocated on one thread and freed on another (a reply read on the
// transport thread is decoded and dropped on the network thread); with a heap for each thread
// (the C library's default) each keeps its own free pieces, and a /16 fast scan peaked at 69 MiB
// resident instead of 53 MiB, for no measurable gain in time.
void UseOneHeap();

// Raises the process's limit on open files as far as the system allows (the hard limit); gives the
// limit in force afterwards. Called once at start: a fast scan holds three sockets per address.
// Windows has no such limit: there both give a fixed number of sockets.
std::size_t RaiseOpenFileLimit();
// The limit on open files in force now.
std::size_t OpenFileLimit();

// Opens a file as std::fopen does, by its path: on Windows through the UTF-16 name, so that names
// with any letters work (a narrow name would be read in the ANSI code page).
std::FILE* OpenFile(const std::filesystem::path& file, const char* mode);

// A new file in `folder`, named `prefix` and random letters, that only this user may read, open
// for writing in binary mode: never a file already there, nor a link planted under the name.
struct PrivateFile {
  std::filesystem::path path;
  std::FILE* file = nullptr;
};
Result<PrivateFile> CreatePrivateFile(const std::filesystem::path& folder, std::string_view prefix);
// The process's own figures, read when asked.
struct ProcessFigures {
  std::uint64_t residentBytes = 0;
  double cpuSeconds = 0;  // user and system time of every thread
  std::size_t openDescriptors = 0;
  double startTime = 0;   // Unix time, in seconds
};
ProcessFigures OwnProcessFigures();

// The bytes of a file that holds a secret, read only when no one else can read or change it: a
// regular file (not a link), owned by the program's user, readable and writable by no other user,
// at most `maxBytes`. The error says which of these the file fails.
Result<std::string> ReadPrivateFile(const std::filesystem::path& file, std::size_t maxBytes);

// Sets both the access and the modification time of a file.
Result<void> SetFileTimes(const std::filesystem::path& file, std::chrono::system_clock::time_point time);

// Gives the calling thread a lower scheduling priority than the program's other threads, for
// background work that must never keep the network thread waiting for a processor. Best effort.
void LowerThreadPriority();

struct WindowOptions {
  std::string url;
  int width = 1400;
  int height = 800;
  std::string background = "#333";
  bool debug = false;                  // the "Debug" menu on Ctrl+D
  std::filesystem::path iconPath;      // a PNG; missing is not an error
  std::filesystem::path dataFolder;    // the page's local storage and IndexedDB persist below it
  std::string appName;                 // names the window's other folders (Edge's profile on Windows)
};

// Shows the one window on `url` and returns when the user closed it. Fails when no window can be
// shown (no display, for example). Must run on the main thread.
// On Windows the window is Microsoft Edge in app mode (edge_windows.h), or, without Edge, a small
// window with the address and a button that opens it in the default browser; it also returns
// when the program is asked to stop (log-off, shutdown, taskkill). "debug" opens the developer
// tools with the page.
// The window lives in its own module (kWindowModuleName in kWindowModuleFolder, relative to the
// executable's folder), loaded here on first use: the GUI libraries are large, and a program that
// never shows a window (-headless) should not map them. A missing or broken module is an error
// like any other.
Result<void> RunWindow(const WindowOptions& options);

inline constexpr const char* kWindowModuleName = "kestrium-tool-window.so";
// Installed, the program is <prefix>/bin/kestrium-tool and the module sits in
// <prefix>/lib/kestrium-tool; the build folder lays the two out the same way (src/ and
// lib/kestrium-tool/), so one relative path serves both.
inline constexpr const char* kWindowModuleFolder = "../lib/kestrium-tool";

}  // namespace kestrium::platform

// The seams between the program and the operating system. One implementation file per seam and
// system (network_posix.cpp, open_posix.cpp, window_gtk.cpp ...), chosen by CMake; the window
// itself is a module of its own (window_gtk.h).
#pragma once

#include "common/result.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// The folder where the window keeps its files: $XDG_DATA_HOME (else ~/.local/share) joined with
// the application name.
std::filesystem::path DataFolder(std::string_view appName);

// Makes every thread allocate from one heap. Called once at start, before any thread. Much of
// the program's memory is allocated on one thread and freed on another (a reply read on the
// transport thread is decoded and dropped on the network thread); with a heap for each thread
// (the C library's default) each keeps its own free pieces, and a /16 fast scan peaked at 69 MiB
// resident instead of 53 MiB, for no measurable gain in time.
void UseOneHeap();

// Raises the process's limit on open files as far as the system allows (the hard limit); gives the
// limit in force afterwards. Called once at start: a fast scan holds three sockets per address.
std::size_t RaiseOpenFileLimit();
// The limit on open files in force now.
std::size_t OpenFileLimit();

// The process's own figures, read when asked.
struct ProcessFigures {
  std::uint64_t residentBytes = 0;
  double cpuSeconds = 0;  // user and system time of every thread
  std::size_t openDescriptors = 0;
  double startTime = 0;   // Unix time, in seconds
};
ProcessFigures OwnProcessFigures();

// The bytes of a file that holds a secret, read only when no one else can read or replace it: a
// regular file (not a link), owned by the program's user, readable by no other user, at most
// `maxBytes`. The error says which of these the file fails.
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
};

// Shows the one window on `url` and returns when the user closed it. Fails when no window can be
// shown (no display, for example). Must run on the main thread.
// The window lives in its own module next to the executable (kWindowModuleName), loaded here on
// first use: the GUI libraries are large, and a program that never shows a window (-headless)
// should not map them. A missing or broken module is an error like any other.
Result<void> RunWindow(const WindowOptions& options);

inline constexpr const char* kWindowModuleName = "kestrium-tool-window.so";

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
#include "platform/edge_windows.h"

#include "platform/text_windows.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace kestrium::platform {

namespace {

// Finds an installed Edge through the registry, names a profile folder for it and builds the
// command line that opens a page as an app window. FindEdge, EdgeProfileFolder and Centred yield
// the kinds of values EdgeCommandLine takes, and it passes each argument through QuoteArgument.
// Nothing here starts a process.
constexpr wchar_t kAppPathsEdge[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

std::optional<std::filesystem::path> registeredPath(HKEY root) {
  DWORD size = 0;
  // Without a buffer the call only tells the size, in bytes.
  if (RegGetValueW(root, kAppPathsEdge, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // One character more than reported: 20 bytes give 11 characters, offered as 22 bytes. If the
  // entry outgrows that before the second call, the call fails and the entry counts as absent.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, kAppPathsEdge, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts the spare characters, which would otherwise become part of the path.
  value.resize(wcsnlen(value.c_str(), value.size()));
  // An entry may be written in quotes.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  const std::filesystem::path path(value);
  std::error_code ec;
  // A relative path would depend on the current folder. With `ec`, a path that cannot be examined
  // gives false instead of an exception.
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> FindEdge() {
  // The machine-wide entry wins over the user's own.
  if (auto machine = registeredPath(HKEY_LOCAL_MACHINE)) return machine;
  return registeredPath(HKEY_CURRENT_USER);
}

std::filesystem::path EdgeProfileFolder(std::string_view appName) {
  std::filesystem::path base;
  PWSTR found = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &found))) {
    base = std::filesystem::path(std::wstring(found));
  }
  // Also needed when the call failed; a null pointer is allowed.
  CoTaskMemFree(found);
  // Without this, the result would be a relative "EdgeProfile".
  if (base.empty()) return {};
  return (appName.empty() ? base : base / Utf16(appName)) / L"EdgeProfile";
}

Placement Centred(int width, int height, int areaLeft, int areaTop, int areaWidth, int areaHeight) {
  // A width of 1200 in an area of 1920 starting at 0 gives 360; a width of 2000 gives -40, so it
  // overhangs both sides equally.
  return {areaLeft + (areaWidth - width) / 2, areaTop + (areaHeight - height) / 2};
}

std::wstring QuoteArgument(std::wstring_view argument) {
  // An empty argument needs its quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  // Backslashes are held back as a count until the next character shows how to write them: one
  // before a quote becomes three (1 * 2 + 1), one before a letter stays one, and one at the end
  // becomes two.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand as they are.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Before the closing quote, backslashes are doubled.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring EdgeCommandLine(const std::filesystem::path& edge, const WindowOptions& options,
                             const std::filesystem::path& profile, Placement at) {
  std::wstring line = QuoteArgument(edge.wstring());
  // Name and value are quoted as one argument, so a space in the profile path does not split it.
  const auto add = [&line](std::wstring_view argument) { line += L' ' + QuoteArgument(argument); };
  add(L"--app=" + Utf16(options.url));
  add(L"--user-data-dir=" + profile.wstring());
  add(L"--window-size=" + std::to_wstring(options.width) + L"," + std::to_wstring(options.height));
  add(L"--window-position=" + std::to_wstring(at.x) + L"," + std::to_wstring(at.y));
  add(L"--no-first-run");
  add(L"--no-default-browser-check");
  if (options.debug) add(L"--auto-open-devtools-for-tabs");
  return line;
}

}  // namespace kestrium::platform

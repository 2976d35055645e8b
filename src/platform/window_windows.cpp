// SPDX-License-Identifier: Apache-2.0
#include "platform/edge_windows.h"
#include "platform/platform.h"
#include "platform/stop_event_windows.h"
#include "platform/text_windows.h"

#include <windows.h>

namespace kestrium::platform {

namespace {

constexpr wchar_t kFallbackClass[] = L"KestriumToolAddress";
constexpr wchar_t kFallbackTitle[] = L"Kestrium Tool";
constexpr wchar_t kOpenLabel[] = L"Open in the browser";
constexpr int kFallbackWidth = 460;
constexpr int kFallbackHeight = 150;
constexpr int kOpenButton = 1;

RECT workArea() {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

Placement centredOnWorkArea(int width, int height) {
  const RECT area = workArea();
  return Centred(width, height, area.left, area.top, area.right - area.left, area.bottom - area.top);
}

// Edge in a job object that ends with the program: when the program ends (its window closed, a
// stop request), Edge and every process it started end too. Returns the process to wait for.
Result<HANDLE> startEdge(const std::filesystem::path& edge, const WindowOptions& options) {
  const std::filesystem::path profile = EdgeProfileFolder(options.appName);
  if (profile.empty()) return common::MakeError("no local application data folder for the browser profile");
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return common::MakeError("CreateJobObject: " + SystemMessage(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // The job handle stays open for the program's life: closing it (at exit) ends the job.

  std::wstring commandLine =
      EdgeCommandLine(edge, options, profile, centredOnWorkArea(options.width, options.height));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The full path as the program to run: nothing is searched, and no shell is involved.
  if (!CreateProcessW(edge.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &process)) {
    return common::MakeError("cannot start the browser: " + SystemMessage(GetLastError()));
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Returns when the browser has ended (its window closed) or the program is asked to stop.
void waitForEdge(HANDLE process) {
  const HANDLE waits[] = {process, WatchStopRequests()};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
}

struct Fallback {
  std::string url;
  HWND open = nullptr;
};

LRESULT CALLBACK onFallbackMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* fallback = reinterpret_cast<Fallback*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      fallback = static_cast<Fallback*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fallback));
      const HINSTANCE instance = GetModuleHandleW(nullptr);
      const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
      const std::wstring text = L"Kestrium Tool is serving " + Utf16(fallback->url);
      HWND label = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 20,
                                   kFallbackWidth - 40, 24, window, nullptr, instance, nullptr);
      fallback->open = CreateWindowExW(0, L"BUTTON", kOpenLabel, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON,
                                       (kFallbackWidth - 200) / 2 - 8, 56, 200, 30, window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOpenButton)), instance, nullptr);
      SendMessageW(label, WM_SETFONT, font, TRUE);
      SendMessageW(fallback->open, WM_SETFONT, font, TRUE);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kOpenButton && fallback != nullptr) OpenUrl(fallback->url);
      return 0;
    case WM_ENDSESSION:
      if (wParam != FALSE) PostQuitMessage(0);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// A small native window with the address and a button that opens it in the default browser;
// closing it ends the program, as closing the browser's window would.
Result<void> runFallback(const WindowOptions& options) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = onFallbackMessage;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kFallbackClass;
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return common::MakeError("RegisterClass: " + SystemMessage(GetLastError()));
  }
  Fallback fallback{options.url};
  const Placement at = centredOnWorkArea(kFallbackWidth, kFallbackHeight);
  HWND window = CreateWindowExW(0, kFallbackClass, kFallbackTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                at.x, at.y, kFallbackWidth, kFallbackHeight, nullptr, nullptr, instance, &fallback);
  if (window == nullptr) return common::MakeError("CreateWindow: " + SystemMessage(GetLastError()));
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  const HANDLE stop = WatchStopRequests();
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return {};
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return {};
      if (!IsDialogMessageW(window, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }
}

}  // namespace

Result<void> RunWindow(const WindowOptions& options) {
  if (const auto edge = FindEdge()) {
    if (auto started = startEdge(*edge, options)) {
      waitForEdge(*started);
      return {};
    }
  }
  return runFallback(options);
}

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/stop_event_windows.h"

#include <windows.h>

#include <mutex>
#include <thread>

namespace kestrium::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"KestriumToolStopRequests";
// How long a handler of a request that ends the session waits for the program to end itself
// before returning (after which the system ends it anyway).
constexpr DWORD kEndSessionWait = 5000;

HANDLE stopEvent = nullptr;

// The program ends on another thread (Wait()'s caller) once it sees the event. Requests that end
// the session or close the console must not return first, or the system ends the program at once.
void requestStop(bool sessionEnds) {
  SetEvent(stopEvent);
  if (sessionEnds) Sleep(kEndSessionWait);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      requestStop(false);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      requestStop(true);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      requestStop(false);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) requestStop(true);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// A top-level window that is never shown: log-off, shutdown and taskkill (without /f) address
// the program's top-level windows, and a program without a console sees them only there.
void runHiddenWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = onWindowMessage;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  if (CreateWindowExW(0, kWindowClass, L"Kestrium Tool stop requests", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                      windowClass.hInstance, nullptr) == nullptr) {
    return;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

struct StopRequests::State {};

StopRequests::StopRequests() = default;

StopRequests::~StopRequests() = default;

// Console events reach a handler thread of the system's, never the program's own threads.
void StopRequests::Release() {}

void StopRequests::Wait() { WaitForSingleObject(WatchStopRequests(), INFINITE); }

HANDLE WatchStopRequests() {
  static std::once_flag started;
  std::call_once(started, [] {
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A program started without a console of its own (or in a new process group) may inherit
    // "ignore Ctrl+C"; the program is stopped with Ctrl+C, so take it back.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    std::thread(runHiddenWindow).detach();
  });
  return stopEvent;
}

}  // namespace kestrium::platform

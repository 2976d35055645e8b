// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/text_windows.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>

namespace kestrium::platform {

// The shell's opener takes the address as one whole argument and runs no command interpreter.
// It may take a while to start the browser and wants COM on its thread: a thread of its own, so
// the caller never waits.
void OpenUrl(const std::string& url) {
  std::thread([address = Utf16(url)] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
  }).detach();
}

}  // namespace kestrium::platform

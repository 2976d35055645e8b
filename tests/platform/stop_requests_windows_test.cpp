#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <thread>

namespace kestrium::platform {
namespace {

using namespace std::chrono_literals;

// The hidden top-level window that log-off, shutdown and taskkill address, once it exists.
HWND hiddenWindow() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (HWND window = FindWindowW(L"KestriumToolStopRequests", nullptr)) return window;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

// One wait per process: the requests, once seen, stay seen, as the program ends on the first.
TEST(StopRequestsWindowsTest, CloseToTheHiddenWindowEndsTheWait) {
  StopRequests requests;
  requests.Release();
  auto waited = std::async(std::launch::async, [&requests] { requests.Wait(); });
  const HWND window = hiddenWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(waited.wait_for(200ms), std::future_status::timeout);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(waited.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace kestrium::platform

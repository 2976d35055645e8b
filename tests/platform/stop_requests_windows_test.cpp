// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "support/wine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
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
  // Wine shows windows through X: without a display there is no window to find.
  if (test::RunningUnderWine() && std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "Wine without a display";
  StopRequests requests;
  requests.Release();
  // A thread of its own, left behind if the wait never ends, so that a failure cannot hang the test.
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> waited = ended->get_future();
  std::thread([&requests, ended] {
    requests.Wait();
    ended->set_value();
  }).detach();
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

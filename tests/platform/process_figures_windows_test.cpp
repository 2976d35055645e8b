// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "support/wine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <vector>

namespace kestrium::platform {
namespace {

// Compares the process's own figures with bounds that hold on any machine, and its handle count
// with handles the test opens itself. Memory must exceed 1 MiB (1u << 20), and the start time is
// in seconds since the system clock's epoch, with one second of slack.
TEST(ProcessFiguresWindowsTest, ReadTheMemoryAndStartOfTheProcessItself) {
  const ProcessFigures figures = OwnProcessFigures();
  EXPECT_GT(figures.residentBytes, 1u << 20);
  EXPECT_GE(figures.cpuSeconds, 0.0);
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The test program started within its suite's time limit.
  EXPECT_LE(figures.startTime, now + 1);
  EXPECT_GT(figures.startTime, now - 600);
}

// Takes the count before, while holding ten events and after closing them. The comparisons are
// exact, so nothing else in the process may open or close a handle in between.
TEST(ProcessFiguresWindowsTest, CountHandlesOfAnyKindAsOpenDescriptors) {
  if (test::RunningUnderWine()) GTEST_SKIP() << "Wine counts no handles";
  const ProcessFigures before = OwnProcessFigures();
  constexpr std::size_t kEvents = 10;
  std::vector<HANDLE> events;
  for (std::size_t i = 0; i < kEvents; ++i) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const ProcessFigures holding = OwnProcessFigures();
  // Closed before the expectations, so that a failed one leaves no handles behind.
  for (const HANDLE event : events) CloseHandle(event);
  EXPECT_EQ(holding.openDescriptors, before.openDescriptors + kEvents);
  EXPECT_EQ(OwnProcessFigures().openDescriptors, before.openDescriptors);
}

}  // namespace
}  // namespace kestrium::platform

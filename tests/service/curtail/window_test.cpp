// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/window.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// Today at hh:mm:ss, local time.
SystemClock::time_point today(int hh, int mm, int ss = 0) {
  // Only the date is kept from this; the time of day is overwritten below.
  std::tm local = platform::LocalTime(std::time(nullptr));
  local.tm_hour = hh;
  local.tm_min = mm;
  local.tm_sec = ss;
  // Lets mktime work out whether summer time applies at the chosen hour, which can differ from now
  // on a day the clocks change.
  local.tm_isdst = -1;
  return SystemClock::from_time_t(std::mktime(&local));
}

TEST(CurtailWindow, Parses) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"17:00-21:00", true}, {"22:30-06:15", true}, {"00:00-23:59", true}, {"17:00", false},
               {"17:00-21:0", false}, {"24:00-01:00", false}, {"10:60-11:00", false}, {"10:00-10:00", false},
               {"+1:00-02:00", false}, {"17:00 21:00", false}, {"", false}};
  for (const Case& c : cases) {
    const auto window = ParseCurtailWindow(c.text);
    EXPECT_EQ(window.has_value(), c.ok) << c.text;
  }
  const auto night = ParseCurtailWindow("22:30-06:15");
  // Times are minutes since midnight: 22:30 is 1350 and 06:15 is 375. An end below the start marks
  // a window that runs past midnight.
  EXPECT_EQ(night->start, 22 * 60 + 30);
  EXPECT_EQ(night->end, 6 * 60 + 15);
}

// A window includes its start and excludes its end: 17:00:00 is inside, 21:00:00 is not. At 01:15
// the window that began the evening before still counts.
TEST(CurtailWindow, FindsTheWindowNowAndTheNextStart) {
  const std::vector<CurtailWindow> windows = {*ParseCurtailWindow("17:00-21:00"), *ParseCurtailWindow("23:00-02:00")};
  struct Case {
    SystemClock::time_point now;
    std::optional<SystemClock::time_point> end;  // nothing: outside every window
    SystemClock::time_point next;
  } cases[] = {
      {today(16, 59, 59), std::nullopt, today(17, 0)},
      {today(17, 0), today(21, 0), today(23, 0)},
      {today(20, 59, 30), today(21, 0), today(23, 0)},
      {today(21, 0), std::nullopt, today(23, 0)},
      {today(23, 30, 10), today(23, 0) + 3h, today(17, 0) + 24h},
      {today(1, 15), today(2, 0), today(17, 0)},
      {today(2, 0), std::nullopt, today(17, 0)},
  };
  for (const Case& c : cases) {
    const auto at = WindowAt(windows, c.now);
    // Must stop the test on a mismatch, since c.end is dereferenced next.
    ASSERT_EQ(at.has_value(), c.end.has_value()) << SystemClock::to_time_t(c.now);
    if (at) {
      EXPECT_EQ(at->end, *c.end) << SystemClock::to_time_t(c.now);
    }
    // The next start lies after now even inside a window: at 17:00 sharp it is 23:00.
    EXPECT_EQ(NextWindowStart(windows, c.now), c.next) << SystemClock::to_time_t(c.now);
  }
}

}  // namespace
}  // namespace kestrium::service

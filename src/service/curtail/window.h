// SPDX-License-Identifier: Apache-2.0
// The daily windows of the site server's curtailment (-curtail HH:MM-HH:MM, local time). A
// window whose end comes before its start runs over midnight.
#pragma once

#include "common/result.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrium::service {

struct CurtailWindow {
  int start = 0;  // minutes after local midnight
  int end = 0;
  std::string text;  // as "HH:MM-HH:MM"
};

// "HH:MM", 00:00 to 23:59: minutes after local midnight.
std::optional<int> ParseLocalTime(std::string_view hhmm);
// The next time after `now` that the local clock shows `minuteOfDay` (today, else tomorrow).
std::chrono::system_clock::time_point NextLocalTime(int minuteOfDay, std::chrono::system_clock::time_point now);

// "HH:MM-HH:MM", start and end different.
common::Result<CurtailWindow> ParseCurtailWindow(std::string_view text);

// The window `now` lies in, and its end; the first of the windows that holds it.
struct WindowNow {
  const CurtailWindow* window;
  std::chrono::system_clock::time_point end;
};
std::optional<WindowNow> WindowAt(std::span<const CurtailWindow> windows, std::chrono::system_clock::time_point now);

// When the next window starts, after `now` (windows must not be empty).
std::chrono::system_clock::time_point NextWindowStart(std::span<const CurtailWindow> windows,
                                                      std::chrono::system_clock::time_point now);

}  // namespace kestrium::service

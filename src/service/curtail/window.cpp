// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/window.h"

#include "platform/platform.h"

#include <charconv>

namespace kestrium::service {

// Gives the minute of the day: "17:30" is 17 * 60 + 30 = 1050. "24:00" is refused, so midnight is
// written "00:00".
std::optional<int> ParseLocalTime(std::string_view hhmm) {
  if (hhmm.size() != 5 || hhmm[2] != ':') return std::nullopt;
  int hours = 0;
  int minutes = 0;
  const auto h = std::from_chars(hhmm.data(), hhmm.data() + 2, hours);
  const auto m = std::from_chars(hhmm.data() + 3, hhmm.data() + 5, minutes);
  // from_chars stops without an error at the first character it cannot use, so the end pointers
  // are compared as well: "1a" would otherwise pass as 1.
  if (h.ec != std::errc() || h.ptr != hhmm.data() + 2 || m.ec != std::errc() || m.ptr != hhmm.data() + 5) {
    return std::nullopt;
  }
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

namespace {

constexpr int kDay = 24 * 60;

// The local minute of the day of `now`, and the time at the start of that minute.
struct LocalMinute {
  int minute;
  std::chrono::system_clock::time_point at;
};

LocalMinute localMinute(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const std::tm local = platform::LocalTime(t);
  const auto wholeSeconds = std::chrono::system_clock::from_time_t(t);
  // Taking off the seconds puts `at` on the whole minute, so times made by adding minutes to it
  // fall on whole minutes too.
  return {local.tm_hour * 60 + local.tm_min, wholeSeconds - std::chrono::seconds(local.tm_sec)};
}

// Minutes from `from` to the next `to` of the day, 0 when they are the same.
int minutesUntil(int from, int to) { return ((to - from) % kDay + kDay) % kDay; }

}  // namespace

common::Result<CurtailWindow> ParseCurtailWindow(std::string_view text) {
  const common::Error bad = common::MakeError("want HH:MM-HH:MM, such as 17:00-21:00 (local time)");
  if (text.size() != 11 || text[5] != '-') return bad;
  const auto start = ParseLocalTime(text.substr(0, 5));
  const auto end = ParseLocalTime(text.substr(6));
  if (!start || !end) return bad;
  // Equal times are refused because minutesUntil gives 0 for them, a window that WindowAt would
  // never find open.
  if (*start == *end) return common::MakeError("the window's start and end are the same");
  return CurtailWindow{.start = *start, .end = *end, .text = std::string(text)};
}

std::optional<WindowNow> WindowAt(std::span<const CurtailWindow> windows, std::chrono::system_clock::time_point now) {
  const LocalMinute local = localMinute(now);
  for (const CurtailWindow& w : windows) {
    // Measuring from the window's start makes windows across midnight work. For 22:00-06:00 at
    // 01:30, 210 minutes have gone of 480, so it is open and ends 270 minutes on. The start minute
    // is inside, the end minute outside; where windows overlap, the first in the list wins.
    if (minutesUntil(w.start, local.minute) < minutesUntil(w.start, w.end)) {
      return WindowNow{&w, local.at + std::chrono::minutes(minutesUntil(local.minute, w.end))};
    }
  }
  return std::nullopt;
}

std::chrono::system_clock::time_point NextLocalTime(int minuteOfDay, std::chrono::system_clock::time_point now) {
  const LocalMinute local = localMinute(now);
  const int until = minutesUntil(local.minute, minuteOfDay);
  // The current minute counts as past: asked for 17:00 at 17:00:30, it gives a whole day after
  // 17:00:00. The result is therefore later than `now`.
  return local.at + std::chrono::minutes(until == 0 ? kDay : until);
}

std::chrono::system_clock::time_point NextWindowStart(std::span<const CurtailWindow> windows,
                                                      std::chrono::system_clock::time_point now) {
  // Without windows this stays the latest time the clock can hold, so a caller has to cap its
  // wait.
  auto soonest = std::chrono::system_clock::time_point::max();
  for (const CurtailWindow& w : windows) soonest = std::min(soonest, NextLocalTime(w.start, now));
  return soonest;
}

}  // namespace kestrium::service

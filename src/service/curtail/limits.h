// SPDX-License-Identifier: Apache-2.0
// Pace and bounds of a curtailment event.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrium::service {

// How long a machine has to show the asked state (hash rates 0 after a sleep, above 0 after a
// wake-up) before it counts as failing to: "verifySeconds".
inline constexpr std::chrono::seconds kDefaultCurtailVerify{120};
// How often the event's own machines are read while it holds: "holdCheckSeconds".
inline constexpr std::chrono::seconds kDefaultCurtailHoldCheck{60};
// What a request may ask for either of the two.
inline constexpr std::chrono::seconds kMinCurtailSeconds{1};
inline constexpr std::chrono::seconds kMaxCurtailSeconds{std::chrono::hours(1)};
// While verifying, the machines not yet in the asked state are read again this often.
inline constexpr std::chrono::seconds kCurtailVerifyPoll{2};

// The longest event: "minutes" and "until" both end within a day.
inline constexpr std::chrono::minutes kMaxCurtailMinutes{24 * 60};
// Addresses of one event (as many as the watch knows at most).
inline constexpr std::size_t kMaxCurtailAddresses = 65536;

// The site server waits for a window a minute at a time at most, so that a clock set meanwhile
// is followed, and looks for the watch's first pass this often.
inline constexpr std::chrono::seconds kCurtailLongestWait{60};
inline constexpr std::chrono::seconds kCurtailWatchLook{1};

}  // namespace kestrium::service

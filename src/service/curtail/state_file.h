// SPDX-License-Identifier: Apache-2.0
// The site server's running event, kept in its data folder so that a restart can carry it on or
// end it: kCurtailStateFile, mode 0600, replaced whole at each write (a new file renamed over the
// old one), read only when no other user can read or change it:
//   {"addresses": [...], "ends": <Unix seconds, rounded up>, "own": [...], "untouched": [...],
//    "window": "HH:MM-HH:MM"}
#pragma once

#include "common/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrium::service {

inline constexpr const char* kCurtailStateFile = "curtailment.json";
// What 65,536 addresses in three lists take, with room to spare.
inline constexpr std::size_t kMaxCurtailStateBytes = 8 * 1024 * 1024;

struct CurtailState {
  std::string window;
  std::chrono::system_clock::time_point ends;
  std::vector<std::string> addresses;
  std::set<std::string> own;
  std::set<std::string> untouched;
};

common::Result<void> WriteCurtailState(const std::filesystem::path& folder, const CurtailState& state);
// Nothing when there is no file; an error when it cannot be read or does not decode.
common::Result<std::optional<CurtailState>> ReadCurtailState(const std::filesystem::path& folder);
void RemoveCurtailState(const std::filesystem::path& folder);

}  // namespace kestrium::service

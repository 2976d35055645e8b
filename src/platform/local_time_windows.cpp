// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

namespace kestrium::platform {

// Converts through localtime_s, which fills this call's own structure, not a shared one.
std::tm LocalTime(std::time_t time) {
  std::tm local{};
  localtime_s(&local, &time);
  return local;
}

}  // namespace kestrium::platform

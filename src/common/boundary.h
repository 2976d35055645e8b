// SPDX-License-Identifier: Apache-2.0
// The boundary of a multipart body the program writes (a form upload to a machine, a reply of
// several byte ranges): 60 random hexadecimal digits, which no part's bytes are ever expected to
// contain.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace kestrium::common {

inline std::string NewBoundary() {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::random_device random;
  std::string boundary;
  for (int i = 0; i < 60; ++i) boundary += kDigits[random() % 16];
  return boundary;
}

}  // namespace kestrium::common

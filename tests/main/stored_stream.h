// SPDX-License-Identifier: Apache-2.0
// The gzip stream the executable carries for one embedded file.
#pragma once

#include "main/assets.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace kestrium::main {

inline std::span<const unsigned char> StoredStream(std::string_view name) {
  for (const auto& file : embedded_assets::Files()) {
    if (file.name == name) return file.bytes;
  }
  ADD_FAILURE() << "no embedded " << name;
  return {};
}

}  // namespace kestrium::main

// SPDX-License-Identifier: Apache-2.0
#include "service/scan/connection_budget.h"

#include <algorithm>

namespace kestrium::service {
namespace {

constexpr std::size_t kMaxCountedFiles = std::size_t{1} << 22;

}  // namespace

std::size_t ConnectionBudgetFor(std::size_t openFileLimit) {
  // An unlimited or huge limit still gives a count a channel can hold.
  const std::size_t forScans = std::min(openFileLimit, kMaxCountedFiles) / 4 * 3;
  return std::max(kMinConnectionBudget, forScans / kSocketsPerAddress);
}

}  // namespace kestrium::service

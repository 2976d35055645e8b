// SPDX-License-Identifier: Apache-2.0
// List helpers of the scan sessions: priority part, the rest, and groups.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrium::utils {

// The elements of slice2, in its order, that occur exactly once in slice1.
std::vector<std::string> Intersect(const std::vector<std::string>& slice1, const std::vector<std::string>& slice2);
// The elements of slice1, in its order, that are not in Intersect(slice1, slice2).
std::vector<std::string> Difference(const std::vector<std::string>& slice1, const std::vector<std::string>& slice2);
// Consecutive groups of num elements, the last holding the rest; one group when num >= size.
std::vector<std::vector<std::string>> ArrayInGroupsOf(const std::vector<std::string>& arr, std::size_t num);

}  // namespace kestrium::utils

// SPDX-License-Identifier: Apache-2.0
#include "utils/array_util/array_util.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kestrium::utils {

// Splits string lists by membership and into runs. Difference builds on Intersect, so an element
// that occurs twice in slice1 is never common and stays in the difference even when slice2 holds
// it. A repeat in slice2 is repeated in the intersection.
std::vector<std::string> Intersect(const std::vector<std::string>& slice1, const std::vector<std::string>& slice2) {
  std::unordered_map<std::string, std::size_t> counts;
  for (const std::string& s : slice1) ++counts[s];
  std::vector<std::string> result;
  for (const std::string& s : slice2) {
    const auto it = counts.find(s);
    if (it != counts.end() && it->second == 1) result.push_back(s);
  }
  return result;
}

std::vector<std::string> Difference(const std::vector<std::string>& slice1, const std::vector<std::string>& slice2) {
  const std::vector<std::string> common = Intersect(slice1, slice2);
  const std::unordered_set<std::string> inBoth(common.begin(), common.end());
  std::vector<std::string> result;
  for (const std::string& s : slice1) {
    if (!inBoth.contains(s)) result.push_back(s);
  }
  return result;
}

std::vector<std::vector<std::string>> ArrayInGroupsOf(const std::vector<std::string>& arr, std::size_t num) {
  // Zero must leave here: it would divide by zero below and never advance the loop. An empty arr
  // also leaves here, as one empty group.
  if (num >= arr.size() || num == 0) return {arr};
  std::vector<std::vector<std::string>> groups;
  // Rounds up: 7 elements in groups of 3 give (7 + 2) / 3 = 3.
  groups.reserve((arr.size() + num - 1) / num);
  for (std::size_t start = 0; start < arr.size(); start += num) {
    const std::size_t end = std::min(arr.size(), start + num);
    groups.emplace_back(arr.begin() + static_cast<std::ptrdiff_t>(start), arr.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return groups;
}

}  // namespace kestrium::utils

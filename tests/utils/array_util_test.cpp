// SPDX-License-Identifier: Apache-2.0
#include "utils/array_util/array_util.h"

#include <gtest/gtest.h>

namespace kestrium::utils {
namespace {

using List = std::vector<std::string>;

// Checks the list helpers Intersect, Difference and ArrayInGroupsOf on small literal lists. The
// first two are also run as a pair, where the result of Intersect is taken away from the full list
// to give the rest.
TEST(ArrayUtilTest, IntersectFollowsTheSecondListAndDropsRepeatedTexts) {
  EXPECT_EQ(Intersect({"b", "a", "a"}, {"a", "b", "c"}), List{"b"});
  EXPECT_EQ(Intersect({"c", "a"}, {"a", "b", "c"}), (List{"a", "c"}));
  EXPECT_EQ(Intersect({}, {"a"}), List{});
  EXPECT_EQ(Intersect({"a"}, {}), List{});
}

TEST(ArrayUtilTest, DifferenceKeepsTheFirstListsOrder) {
  EXPECT_EQ(Difference({"a", "b", "c"}, {"c", "a"}), List{"b"});
  EXPECT_EQ(Difference({"a", "b"}, {}), (List{"a", "b"}));
  // A priority list naming an address twice leaves it in the rest.
  const List all{"x", "y", "z"};
  // "y" is listed twice, so Intersect drops it and only "z" is put first; Difference then still
  // finds "y" in the rest, after "x".
  const List first = Intersect({"y", "y", "z"}, all);
  EXPECT_EQ(first, List{"z"});
  EXPECT_EQ(Difference(all, first), (List{"x", "y"}));
}

TEST(ArrayUtilTest, GroupsOfAHundred) {
  auto numbered = [](std::size_t n) {
    List list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(std::to_string(i));
    return list;
  };
  const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
      {250, {100, 100, 50}}, {100, {100}}, {7, {7}}, {200, {100, 100}}, {101, {100, 1}}};
  for (const auto& [size, expected] : cases) {
    const auto groups = ArrayInGroupsOf(numbered(size), 100);
    std::vector<std::size_t> sizes;
    for (const auto& g : groups) sizes.push_back(g.size());
    EXPECT_EQ(sizes, expected) << size;
    // The sizes alone would not show a lost or reordered end: for 101 texts the last group must
    // hold just "100". back() needs a group, so no case has size 0.
    EXPECT_EQ(groups.back().back(), std::to_string(size - 1));
  }
}

}  // namespace
}  // namespace kestrium::utils

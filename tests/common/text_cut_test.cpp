// SPDX-License-Identifier: Apache-2.0
#include "common/text_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrium::common {
namespace {

// Describes one cut of a text to a number of characters, fed to the parameterized test below. The
// bound counts characters, not bytes, and includes the mark: "abcde" cut to 4 keeps three letters
// and the mark.
struct CutCase {
  const char* name;
  std::string text;
  std::size_t maxChars;
  std::string cut;
};

// GoogleTest finds this by its name and uses it to print a parameter, so failures show the case
// name.
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutTextTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutTextTest, KeepsWholeCharactersAndMarksTheCut) {
  const CutCase& c = GetParam();
  EXPECT_EQ(CutText(c.text, c.maxChars), c.cut);
}

const std::string kMark(kCutMark);

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutTextTest,
    testing::Values(CutCase{"Empty", "", 4, ""},
                    CutCase{"Shorter", "abc", 4, "abc"},
                    CutCase{"Exactly", "abcd", 4, "abcd"},
                    CutCase{"OneOver", "abcde", 4, "abc" + kMark},
                    CutCase{"OneCharacterLeft", "ab", 1, kMark},
                    // More bytes than the bound, but no more characters: nothing is cut.
                    CutCase{"TwoByteCharactersWithin", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
                    CutCase{"TwoByteCharactersOver", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4,
                            "\xC3\xA9\xC3\xA9\xC3\xA9" + kMark},
                    // The cut falls before a four-byte character, not inside it.
                    CutCase{"FourByteCharacterAtTheCut", "ab\xF0\x9F\x98\x80" "cd", 4, "ab\xF0\x9F\x98\x80" + kMark},
                    CutCase{"ThreeByteCharactersOver", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC" + kMark}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(CutText, AHugeTextBecomesTheBound) {
  const std::string huge(255 * 1024, 'x');
  const std::string cut = CutText(huge, 64);
  // The mark takes one of the 64 places, which leaves 63 for the text.
  EXPECT_EQ(cut, std::string(63, 'x') + kMark);
}

}  // namespace
}  // namespace kestrium::common

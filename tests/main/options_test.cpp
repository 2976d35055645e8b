#include "main/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrium::main {
namespace {

struct OptionCase {
  std::vector<std::string> args;
  bool debug;
  bool headless;
  const char* complaint;  // expected at the start of the error output, "" for none
  bool usage;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << arg << " ";
}

class OptionsTable : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTable, Parses) {
  const OptionCase& c = GetParam();
  std::ostringstream err;
  const Options options = ParseOptions("/opt/kt", c.args, err);
  EXPECT_EQ(options.debug, c.debug);
  EXPECT_EQ(options.headless, c.headless);
  EXPECT_TRUE(err.str().starts_with(c.complaint)) << err.str();
  EXPECT_EQ(err.str().find("Usage of /opt/kt:\n  -d\tenables the debug mode\n") != std::string::npos, c.usage)
      << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsTable,
    testing::Values(OptionCase{{}, false, false, "", false},
                    OptionCase{{"-d"}, true, false, "", false},
                    OptionCase{{"--d"}, true, false, "", false},
                    OptionCase{{"-d=false"}, false, false, "", false},
                    OptionCase{{"-headless", "-d"}, true, true, "", false},
                    OptionCase{{"word", "-d"}, false, false, "", false},  // after a non-option: ignored
                    OptionCase{{"-d", "word", "-x"}, true, false, "", false},
                    OptionCase{{"-x"}, false, false, "flag provided but not defined: -x\n", true},
                    OptionCase{{"-d", "-x"}, false, false, "flag provided but not defined: -x\n", true},
                    OptionCase{{"-h"}, false, false, "Usage of", true},
                    OptionCase{{"-help", "-d"}, false, false, "Usage of", true},
                    OptionCase{{"-d=maybe"}, false, false, "invalid boolean value \"maybe\" for -d", true},
                    OptionCase{{"---d"}, false, false, "bad flag syntax: ---d", true},
                    OptionCase{{"--", "-d"}, false, false, "", false},
                    OptionCase{{"-"}, false, false, "", false}));

}  // namespace
}  // namespace kestrium::main

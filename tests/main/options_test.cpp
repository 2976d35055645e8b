// SPDX-License-Identifier: Apache-2.0
#include "main/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrium::main {
namespace {

// These tests run ParseOptions over two tables of argument lists and compare the resulting Options
// and the text written to the error stream. The first table covers the switches and the flag
// syntax, the second the flags that take values. Both suites pass the program name apart from the
// arguments, and it comes back in the usage heading. In the rows that complain, the other flags
// given fall back to their defaults.
struct OptionCase {
  std::vector<std::string> args;
  bool debug;
  bool headless;
  const char* complaint;  // expected at the start of the error output, "" for none
  bool usage;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of OptionCase;
// without it a failing row would be shown as raw bytes.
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
  // Any text starts with "", so a row without a complaint claims nothing here about the error
  // output; the usage check that follows still applies to it.
  EXPECT_TRUE(err.str().starts_with(c.complaint)) << err.str();
  // The usage text comes after the complaint, so it is searched for anywhere in the output. The
  // match includes the first flag listed, not just the heading.
  EXPECT_EQ(err.str().find("Usage of /opt/kt:\n  -api on|off\n") != std::string::npos, c.usage)
      << err.str();
}

// One or two dashes mean the same, three are a syntax error. Parsing stops at the first word that
// is no option, at "-" and at "--", so the -x in "-d word -x" is never reported and -d stays set.
// An error or a help request undoes flags already read: "-d -x" ends with debug false.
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

namespace kestrium::main {
namespace {

using namespace std::chrono_literals;

// The last three members have defaults, so a row may end after its complaint. Adding a member
// before them shifts the values of every row, as they are given by position.
struct ValueCase {
  std::vector<std::string> args;
  std::size_t watched;  // addresses
  std::chrono::seconds every;
  std::string metrics;  // "address:port", "" for none
  std::string tokenFile;
  bool headless;
  const char* complaint;  // expected at the start of the error output, "" for none
  bool api = true;
  // Set apart from the complaint because a bad value is not always a reason to stop: "-every 30s"
  // complains but leaves this false.
  bool refused = false;
  std::size_t curtailWindows = 0;
};

void PrintTo(const ValueCase& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << arg << " ";
}

class ValueOptions : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueOptions, Parse) {
  const ValueCase& c = GetParam();
  std::ostringstream err;
  const Options options = ParseOptions("/opt/kt", c.args, err);
  EXPECT_EQ(options.watchList.size(), c.watched);
  EXPECT_EQ(options.every, c.every);
  // The address is held without brackets, so "[::1]:9464" reads back as "::1:9464". That same text
  // is refused as input, where the brackets are needed to tell the port from the address.
  EXPECT_EQ(options.metrics ? options.metrics->address + ":" + std::to_string(options.metrics->port) : "", c.metrics);
  EXPECT_EQ(options.metricsTokenFile, c.tokenFile);
  EXPECT_EQ(options.headless, c.headless);
  EXPECT_EQ(options.api, c.api);
  EXPECT_EQ(options.refused, c.refused);
  // A window that passes midnight, such as 22:30-06:00, counts as one. Equal ends, as in
  // 10:00-10:00, are refused.
  EXPECT_EQ(options.curtailWindows.size(), c.curtailWindows);
  EXPECT_TRUE(err.str().starts_with(c.complaint)) << err.str();
  // Usage must appear exactly when there is a complaint, so this also fails if a row without one
  // prints the usage text.
  EXPECT_EQ(err.str().find("Usage of /opt/kt:") != std::string::npos, std::string(c.complaint) != "") << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueOptions,
    testing::Values(
        ValueCase{{}, 0, 5min, "", "", false, ""},
        ValueCase{{"-headless", "-watch", "10.0.0.0/24", "-every", "1m"}, 256, 1min, "", "", true, ""},
        ValueCase{{"-watch=10.0.0.0/30", "--watch", "10.0.1.1-10.0.1.2", "-every=2h"}, 6, 2h, "", "", false, ""},
        ValueCase{{"-watch", "10.0.0.0/16", "-watch", "10.0.0.0/24"}, 65536, 5min, "", "", false, ""},
        ValueCase{{"-metrics", "127.0.0.1:9464", "-metrics-token-file", "/etc/kt/token"}, 0, 5min, "127.0.0.1:9464",
                  "/etc/kt/token", false, ""},
        ValueCase{{"-metrics=[::1]:9464"}, 0, 5min, "::1:9464", "", false, ""},
        ValueCase{{"-headless", "-every", "30s"}, 0, 5min, "", "", false, "invalid value \"30s\" for flag -every: "},
        ValueCase{{"-headless", "-watch", "10.0.0.0/8"}, 0, 5min, "", "", false, "invalid value \"10.0.0.0/8\" for flag -watch: "},
        ValueCase{{"-watch", "10.0.0.0/16", "-watch", "10.1.0.0/32"}, 0, 5min, "", "", false,
                  "invalid value for flag -watch: "},
        ValueCase{{"-headless", "-watch"}, 0, 5min, "", "", false, "flag needs an argument: -watch\n"},
        ValueCase{{"-metrics", "9464"}, 0, 5min, "", "", false, "invalid value \"9464\" for flag -metrics: "},
        ValueCase{{"-metrics", "127.0.0.1:0"}, 0, 5min, "", "", false, "invalid value \"127.0.0.1:0\" for flag -metrics: "},
        ValueCase{{"-metrics", "::1:9464"}, 0, 5min, "", "", false, "invalid value \"::1:9464\" for flag -metrics: "},
        ValueCase{{"-metrics", "host.example:9464"}, 0, 5min, "", "", false,
                  "invalid value \"host.example:9464\" for flag -metrics: "},
        ValueCase{{"-metrics-token-file="}, 0, 5min, "", "", false, "invalid value \"\" for flag -metrics-token-file: "},
        // A value is the next word even when it looks like an option.
        ValueCase{{"-metrics", "127.0.0.1:9464", "-metrics-token-file", "-headless"}, 0, 5min, "127.0.0.1:9464",
                  "-headless", false, ""},
        // A token with no listener to take it: the program must not start.
        ValueCase{{"-headless", "-metrics-token-file", "/etc/kt/token"}, 0, 5min, "", "", false,
                  "flag -metrics-token-file needs -metrics ADDRESS:PORT", true, true},
        ValueCase{{"-api", "off", "-watch", "10.0.0.0/30"}, 4, 5min, "", "", false, "", false},
        ValueCase{{"-api=on"}, 0, 5min, "", "", false, ""},
        ValueCase{{"-api", "no"}, 0, 5min, "", "", false, "invalid value \"no\" for flag -api: want on or off"},
        ValueCase{{"-watch", "10.0.0.0/30", "-curtail", "17:00-21:00", "-curtail=22:30-06:00"}, 4, 5min, "", "", false,
                  "", true, false, 2},
        // A site server asked to curtail must not start without its windows.
        ValueCase{{"-watch", "10.0.0.0/30", "-curtail", "17:00"}, 0, 5min, "", "", false,
                  "invalid value \"17:00\" for flag -curtail: want HH:MM-HH:MM", true, true},
        ValueCase{{"-watch", "10.0.0.0/30", "-curtail", "10:00-10:00"}, 0, 5min, "", "", false,
                  "invalid value \"10:00-10:00\" for flag -curtail: ", true, true},
        ValueCase{{"-curtail", "17:00-21:00"}, 0, 5min, "", "", false, "flag -curtail needs -watch RANGE", true,
                  true}));

}  // namespace
}  // namespace kestrium::main

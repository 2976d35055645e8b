// The command line: "-d" (debug mode of the window) and "-headless" (serve without a window).
// A bad option prints a complaint and the usage and start-up goes on as if no option was given;
// "-h" and "-help" print the usage and go on the same way. Words after the first one that is not
// an option are ignored.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace kestrium::main {

struct Options {
  bool debug = false;
  bool headless = false;
};

std::string Usage(std::string_view program);

// Parses the words after the program path; complaints and usage go to `err`.
Options ParseOptions(std::string_view program, std::span<const std::string> args, std::ostream& err);

}  // namespace kestrium::main

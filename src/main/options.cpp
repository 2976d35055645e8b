#include "main/options.h"

#include <array>
#include <optional>

namespace kestrium::main {
namespace {

struct Flag {
  std::string_view name;
  std::string_view usage;
  bool Options::*field;
};

constexpr std::array kFlags{
    Flag{"d", "enables the debug mode", &Options::debug},
    Flag{"headless", "serves the page and its API without a window, until interrupted", &Options::headless},
};

std::optional<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

const Flag* findFlag(std::string_view name) {
  for (const Flag& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

}  // namespace

std::string Usage(std::string_view program) {
  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const Flag& flag : kFlags) {
    text += "  -" + std::string(flag.name);
    // One-letter names keep their usage on the same line, longer ones get a line of their own.
    text += flag.name.size() == 1 ? "\t" : "\n    \t";
    text += std::string(flag.usage) + "\n";
  }
  return text;
}

Options ParseOptions(std::string_view program, std::span<const std::string> args, std::ostream& err) {
  Options options;
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '-') break;  // the first word that is not an option
    std::string_view word = arg;
    word.remove_prefix(word.starts_with("--") ? 2 : 1);
    if (word.empty()) break;  // "--" ends the options
    if (word[0] == '-' || word[0] == '=') {
      err << "bad flag syntax: " << arg << "\n" << Usage(program);
      return Options{};
    }
    const auto equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const Flag* flag = findFlag(name);
    if (flag == nullptr) {
      if (name != "h" && name != "help") err << "flag provided but not defined: -" << name << "\n";
      err << Usage(program);
      return Options{};
    }
    bool value = true;
    if (equals != std::string_view::npos) {
      const auto parsed = parseBool(word.substr(equals + 1));
      if (!parsed) {
        err << "invalid boolean value \"" << word.substr(equals + 1) << "\" for -" << name << ": parse error\n"
            << Usage(program);
        return Options{};
      }
      value = *parsed;
    }
    options.*(flag->field) = value;
  }
  return options;
}

}  // namespace kestrium::main

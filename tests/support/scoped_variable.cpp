// SPDX-License-Identifier: Apache-2.0
#include "support/scoped_variable.h"

#include <cstdlib>

namespace kestrium::test {

namespace {

// Changes one environment variable and later restores it, with nullopt standing for "not set" in
// both directions, so an empty value and an absent one stay distinct.
void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied before put, because setenv may invalidate the text getenv points to.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  put(name_, value);
}

ScopedVariable::~ScopedVariable() { put(name_, old_); }

}  // namespace kestrium::test

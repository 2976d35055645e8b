// SPDX-License-Identifier: Apache-2.0
// Sets (or, given nullopt, removes) an environment variable for a scope and puts the old value
// back afterwards. Not for tests that run threads reading the environment meanwhile.
#pragma once

#include <optional>
#include <string>

namespace kestrium::test {

class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kestrium::test

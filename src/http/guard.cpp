// SPDX-License-Identifier: Apache-2.0
#include "http/guard.h"

#include <utility>

namespace kestrium::http {

// Collects a listener's guards in two lists and runs a request's head through them, the
// identifying ones first, up to the first refusal. The list that refused decides whether the
// verdict ends the connection.
GuardChain& GuardChain::Identify(std::unique_ptr<Guard> guard) {
  identify_.push_back(std::move(guard));
  return *this;
}

GuardChain& GuardChain::Then(std::unique_ptr<Guard> guard) {
  then_.push_back(std::move(guard));
  return *this;
}

GuardVerdict GuardChain::Check(const RequestHead& request) const {
  for (const auto& guard : identify_) {
    if (auto refusal = guard->Check(request)) {
      return GuardVerdict{.refusal = std::move(refusal), .identified = false, .endConnection = true};
    }
  }
  // Reached only once every identifying guard has passed, so a refusal here does not ask for the
  // connection to end.
  for (const auto& guard : then_) {
    if (auto refusal = guard->Check(request)) return GuardVerdict{.refusal = std::move(refusal), .identified = true, .endConnection = false};
  }
  return GuardVerdict{.refusal = std::nullopt, .identified = true, .endConnection = false};
}

}  // namespace kestrium::http

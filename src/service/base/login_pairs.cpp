// SPDX-License-Identifier: Apache-2.0
#include "service/base/login_pairs.h"

#include <algorithm>
#include <utility>

namespace kestrium::service {

// Chooses the credential pairs of a login, tries them until one is taken, and remembers which it
// was. LogIn looks the address up, has LoginOrder line up the pairs, and awaits one attempt at a
// time; the lock is held only inside the memory's own short methods, not across an attempt. Pairs
// are compared by the digest made here: user "ab" with password "c" hashes "2:abc", user "a" with
// "bc" hashes "1:abc".
PairKey KeyOf(const Credentials& pair) {
  // The user name's length first, so that no two pairs join into the same text.
  return std::hash<std::string>{}(std::to_string(pair.username.size()) + ":" + pair.username + pair.password);
}

// A pair that is both today's and in the list appears twice here; LoginOrder drops the second.
std::vector<Credentials> CurrentCredentialSets(const common::Settings& settings) {
  const auto list = settings.LoadCredentialList();
  std::vector<Credentials> sets;
  sets.reserve(list->size() + 1);
  sets.push_back(settings.LoadCredentials());
  sets.insert(sets.end(), list->begin(), list->end());
  return sets;
}

std::vector<Credentials> LoginOrder(const LoginPairs& pairs, std::optional<PairKey> remembered,
                                    const RefusedPairs& refused) {
  std::vector<Credentials> order;
  // Starting from the refused pairs lets one search drop refused and repeated pairs alike. With
  // sets A, B, C and B remembered the order is B, A, C; if A was refused before, it is B, C.
  std::vector<PairKey> taken = refused;
  const auto add = [&order, &taken](const Credentials& pair) {
    const PairKey key = KeyOf(pair);
    if (std::find(taken.begin(), taken.end(), key) != taken.end()) return;
    taken.push_back(key);
    order.push_back(pair);
  };
  if (pairs.own) add(*pairs.own);
  if (remembered) {
    // The memory holds only a digest, so the pair itself has to be found among the sets. If it is
    // no longer there, the order simply goes on with today's pair.
    const auto match = std::find_if(pairs.sets.begin(), pairs.sets.end(),
                                    [&remembered](const Credentials& pair) { return KeyOf(pair) == *remembered; });
    if (match != pairs.sets.end()) add(*match);
  }
  for (const Credentials& pair : pairs.sets) add(pair);
  return order;
}

RememberedPairs::RememberedPairs(std::size_t limit) : limit_(limit) {}

awaitable<Result<PairLogin>> RememberedPairs::LogIn(const std::string& address, const LoginPairs& pairs,
                                                    const LoginAttemptFn& attempt, RefusedPairs& refused) {
  const bool withMemory = !pairs.sets.empty();
  const std::optional<PairKey> remembered = withMemory ? find(address) : std::nullopt;
  // Stands only when there is nothing to try, as when every pair is already in `refused`; a failed
  // attempt replaces it.
  Result<PairLogin> outcome = common::MakeError(common::ErrorCode::kLoginRefused, "every credential pair was refused");
  for (const Credentials& pair : LoginOrder(pairs, remembered, refused)) {
    LoginAttempt tried = co_await attempt(pair);
    const PairKey key = KeyOf(pair);
    if (tried) {
      if (withMemory) remember(address, key);
      co_return PairLogin{std::move(*tried), pair};
    }
    outcome = tried.error();
    if (tried.error().code != common::ErrorCode::kLoginRefused) co_return outcome;
    refused.push_back(key);
    if (withMemory && remembered == key) forget(address, key);
  }
  co_return outcome;
}

std::optional<PairKey> RememberedPairs::find(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto found = pairs_.find(address);
  if (found == pairs_.end()) return std::nullopt;
  return found->second;
}

void RememberedPairs::remember(const std::string& address, PairKey key) {
  std::lock_guard lock(mutex_);
  // Full: one address, any, makes room. A machine without memory only starts from today's pair.
  if (!pairs_.empty() && pairs_.size() >= limit_ && !pairs_.contains(address)) pairs_.erase(pairs_.begin());
  pairs_[address] = key;
}

void RememberedPairs::forget(const std::string& address, PairKey key) {
  std::lock_guard lock(mutex_);
  const auto found = pairs_.find(address);
  // Another operation may have remembered a newer pair meanwhile.
  if (found != pairs_.end() && found->second == key) pairs_.erase(found);
}

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// Which credential pairs a kr5 login tries, in what order, and which pair each machine took last.
//
// A login tries its pairs one after the other, each at most once, and goes on to the next only
// when the machine refused the one before (its reply decoded and its "code" was not 200). Any
// other failure (no connection, a time limit, a reply that does not decode, a login reply
// without a token) ends the login: the next pair would meet the same trouble.
//
// The order: the caller's own pair when it has one; then, when the login uses the credential
// sets, the pair this machine last took (if it is still one of the sets), today's pair and the
// list. A refusal of the remembered pair therefore goes on from today's pair, and forgets it.
//
// The pairs taken are remembered per address for the life of the process (the service context
// holds the one memory every kr5 login shares), as a digest of the pair (never the password), for
// at most kRememberedPairLimit addresses.
#pragma once

#include "common/result.h"
#include "common/settings.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;
using common::Credentials;
using common::Result;

// A pair as the memory knows it: a digest, equal for equal pairs.
using PairKey = std::size_t;
PairKey KeyOf(const Credentials& pair);

// What one login with one pair came to: the token, or the error, whose code is kLoginRefused when
// the machine's reply decoded and its "code" was not 200 (the machine refused the pair).
using LoginAttempt = Result<std::string>;
using LoginAttemptFn = std::function<awaitable<LoginAttempt>(const Credentials&)>;

// The pairs one login may try.
struct LoginPairs {
  std::optional<Credentials> own = std::nullopt;  // the request's own pair, tried first
  std::vector<Credentials> sets = {};             // today's pair, then the list; empty: own alone
};

// The credential sets as they stand in `settings`: today's pair, then the list.
std::vector<Credentials> CurrentCredentialSets(const common::Settings& settings);

// A login that went through: the token, and the pair the machine took.
struct PairLogin {
  std::string token;
  Credentials pair;
};

// Pairs refused so far in one operation on one machine. An operation that logs in again (after
// a failure on this computer) hands the same record over, so no pair is tried twice.
using RefusedPairs = std::vector<PairKey>;

class RememberedPairs {
 public:
  explicit RememberedPairs(std::size_t limit);

  // Logs in at `address`, trying `pairs` in order (see above) through `attempt`. Success gives
  // the first pair taken; otherwise the error of the last attempt (the machine's own "message"
  // when every pair was refused). Without credential sets the memory is neither read nor changed.
  awaitable<Result<PairLogin>> LogIn(const std::string& address, const LoginPairs& pairs,
                                     const LoginAttemptFn& attempt, RefusedPairs& refused);

 private:
  std::optional<PairKey> find(const std::string& address) const;
  void remember(const std::string& address, PairKey key);
  void forget(const std::string& address, PairKey key);

  std::size_t limit_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, PairKey> pairs_;  // guarded by mutex_
};

// The order of the pairs a login tries (see above), each pair once, none of `refused`.
std::vector<Credentials> LoginOrder(const LoginPairs& pairs, std::optional<PairKey> remembered,
                                    const RefusedPairs& refused);

}  // namespace kestrium::service

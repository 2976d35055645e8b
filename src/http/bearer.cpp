// SPDX-License-Identifier: Apache-2.0
#include "http/bearer.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrium::http {
namespace {

// The trailing space belongs to the scheme: "Bearer" alone is too short to match, and what follows
// these seven characters is compared as the token.
constexpr std::string_view kScheme = "Bearer ";

// Digests of equal length, so the comparison's time depends on neither text's length.
std::array<unsigned char, SHA256_DIGEST_LENGTH> digest(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

}  // namespace

bool BearerMatches(std::string_view authorization, std::string_view token) {
  // The scheme's name is case-insensitive.
  const bool scheme = authorization.size() >= kScheme.size() &&
                      std::equal(kScheme.begin(), kScheme.end(), authorization.begin(),
                                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                             std::tolower(static_cast<unsigned char>(b)); });
  // Without the scheme an empty text is digested instead, so both digests and the comparison are
  // still computed.
  const std::string_view presented = scheme ? authorization.substr(kScheme.size()) : std::string_view();
  const auto expected = digest(token);
  const auto given = digest(presented);
  // Unlike memcmp, this does not stop at the first differing byte; 0 means equal.
  const bool equal = CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
  // For an empty token the digests of "Bearer " and the token would be equal, so the last
  // condition is what refuses it.
  return scheme && equal && !token.empty();
}

}  // namespace kestrium::http

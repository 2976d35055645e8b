// SPDX-License-Identifier: Apache-2.0
#include "main/metrics_access.h"

#include "platform/platform.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <string>

namespace kestrium::main {

// Settles, before anything is served, which token the metrics listener will demand. Without a
// token file, MetricsAccess accepts only a loopback address and returns an empty token. With one,
// it reads a bounded number of bytes and hands them to TokenOfFile, which trims the end before it
// checks length and characters. Failures come back as text that names the option concerned.
common::Result<std::string> TokenOfFile(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ' || bytes.back() == '\t')) {
    bytes.remove_suffix(1);
  }
  if (bytes.size() < kMinTokenLength) {
    return common::MakeError("the token must be at least " + std::to_string(kMinTokenLength) + " characters long");
  }
  // Blanks and line ends inside the token fail here, as only trailing ones were trimmed.
  if (!std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
    return common::MakeError("the token may hold visible ASCII characters only, on one line");
  }
  return std::string(bytes);
}

common::Result<ScrapeAccess> MetricsAccess(const ListenAddress& at, std::string_view tokenFile) {
  const std::string where = "-metrics " + at.address + ":" + std::to_string(at.port);
  if (tokenFile.empty()) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(at.address, ec);
    // A host name does not parse as an address, so it is refused like a non-loopback one, even
    // "localhost".
    if (ec || !address.is_loopback()) {
      return common::MakeError(where + " is not a loopback address: give -metrics-token-file PATH as well");
    }
    return ScrapeAccess{};
  }
  auto bytes = platform::ReadPrivateFile(std::string(tokenFile), kMaxTokenFileBytes);
  if (!bytes) return common::MakeError("-metrics-token-file: " + bytes.error().text);
  auto token = TokenOfFile(*bytes);
  if (!token) return common::MakeError("-metrics-token-file " + std::string(tokenFile) + ": " + token.error().text);
  return ScrapeAccess{.bearerToken = std::move(*token)};
}

}  // namespace kestrium::main

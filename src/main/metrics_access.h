// SPDX-License-Identifier: Apache-2.0
// Who may read the metrics listener: what -metrics and -metrics-token-file ask for, checked
// before the program starts serving.
#pragma once

#include "common/result.h"
#include "main/options.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrium::main {

// What the metrics listener asks of its clients: the bearer token, or none on loopback (where the
// local-origin guard stands in for it).
struct ScrapeAccess {
  std::string bearerToken;
};

inline constexpr std::size_t kMinTokenLength = 32;
inline constexpr std::size_t kMaxTokenFileBytes = 4096;

// The token of a token file's bytes: the file without its trailing line end and blanks; at least
// kMinTokenLength characters, each a visible ASCII character (it travels in a header field).
common::Result<std::string> TokenOfFile(std::string_view bytes);

// The listener's access: with a token file, its token (the file must be private, see
// platform::ReadPrivateFile); without one, no token, which only a loopback address may have.
// The error is the message the program stops with.
common::Result<ScrapeAccess> MetricsAccess(const ListenAddress& at, std::string_view tokenFile);

}  // namespace kestrium::main

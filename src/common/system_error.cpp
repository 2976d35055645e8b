// SPDX-License-Identifier: Apache-2.0
#include "common/system_error.h"

#include <array>
#include <cerrno>
#include <utility>

namespace kestrium::common {
namespace {

// Sorts system errors into the program's own codes by a search through one table; whatever the
// table does not list is kOther. An errno value is first wrapped as a system error code and then
// takes the same path, so both entry points agree. The array's size is written out, so a new row
// needs a higher count.
constexpr std::array<std::pair<int, ErrorCode>, 13> kCodes = {{
    {EMFILE, ErrorCode::kLocalResource},
    {ENFILE, ErrorCode::kLocalResource},
    {ENOBUFS, ErrorCode::kLocalResource},
    {ENOMEM, ErrorCode::kLocalResource},
    {EADDRNOTAVAIL, ErrorCode::kLocalResource},
    {EAGAIN, ErrorCode::kLocalResource},
    {ETIMEDOUT, ErrorCode::kTimedOut},
    {ECONNREFUSED, ErrorCode::kRefused},
    {ECONNRESET, ErrorCode::kRefused},
    {ECONNABORTED, ErrorCode::kRefused},
    {EHOSTUNREACH, ErrorCode::kRefused},
    {ENETUNREACH, ErrorCode::kRefused},
    {EPIPE, ErrorCode::kRefused},
}};

}  // namespace

ErrorCode CodeOf(const boost::system::error_code& ec) {
  // Success has no row to find, so it leaves before the search.
  if (!ec) return ErrorCode::kOther;
  for (const auto& [value, code] : kCodes) {
    // As a condition: the system's code (asio's) and the generic one of the same errno both match.
    if (ec == boost::system::error_condition(value, boost::system::generic_category())) return code;
  }
  return ErrorCode::kOther;
}

// On POSIX, ECONNRESET becomes a system code that equals the generic condition of the same number,
// which gives kRefused.
ErrorCode CodeOfErrno(int value) { return CodeOf(boost::system::error_code(value, boost::system::system_category())); }

}  // namespace kestrium::common

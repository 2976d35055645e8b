// SPDX-License-Identifier: Apache-2.0
// The completion token of every awaited operation whose failure is a value, not an exception:
// `co_await op(kNoThrow)` gives a tuple of the error code and the results.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrium::common {

inline constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace kestrium::common

// SPDX-License-Identifier: Apache-2.0
// The cgminer API of one machine on TCP 4028: one JSON command per connection, with or without a
// line end after it; the reply is JSON followed by one NUL byte, then the machine closes (unless
// its dialect says otherwise, see dialect.h).
#pragma once

#include "farm.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kestrium::farmsim {

boost::asio::awaitable<void> ServeCgminer(boost::asio::ip::tcp::socket socket, Farm& farm,
                                          std::size_t machine);

}  // namespace kestrium::farmsim

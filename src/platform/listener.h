// SPDX-License-Identifier: Apache-2.0
// How every listener of the program binds, so that an address another program holds stays its
// own: on Linux SO_REUSEADDR, which lets a restarted program bind past connections of its last
// run still in TIME_WAIT while a live listener still refuses the bind; on Windows
// SO_EXCLUSIVEADDRUSE, because there SO_REUSEADDR would let a second program take a bound port.
// Set before bind.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

namespace kestrium::platform {

boost::system::error_code ReserveAddress(boost::asio::ip::tcp::acceptor& acceptor);
boost::system::error_code ReserveAddress(boost::asio::ip::udp::socket& socket);

}  // namespace kestrium::platform

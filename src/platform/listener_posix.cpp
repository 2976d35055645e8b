// SPDX-License-Identifier: Apache-2.0
#include "platform/listener.h"

namespace kestrium::platform {

boost::system::error_code ReserveAddress(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
  return ec;
}

// A datagram socket has no TIME_WAIT; without the option a second bind of the port fails.
boost::system::error_code ReserveAddress(boost::asio::ip::udp::socket&) { return {}; }

}  // namespace kestrium::platform

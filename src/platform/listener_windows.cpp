// SPDX-License-Identifier: Apache-2.0
#include "platform/listener.h"

#include <winsock2.h>

namespace kestrium::platform {

namespace {

using ExclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;

}  // namespace

// A failure is returned, not thrown. The acceptor must already be open, since the option is set on
// its system socket.
boost::system::error_code ReserveAddress(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  acceptor.set_option(ExclusiveAddressUse(true), ec);
  return ec;
}

// Datagram sockets need the option here too: another socket with SO_REUSEADDR could otherwise bind
// the same port.
boost::system::error_code ReserveAddress(boost::asio::ip::udp::socket& socket) {
  boost::system::error_code ec;
  socket.set_option(ExclusiveAddressUse(true), ec);
  return ec;
}

}  // namespace kestrium::platform

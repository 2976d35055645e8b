// SPDX-License-Identifier: Apache-2.0
#include "platform/listener.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace kestrium::platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

// Checks for TCP and for UDP that a port bound after ReserveAddress refuses a second socket
// prepared the same way. Each test calls ReserveAddress on an open but still unbound socket, binds
// it to port 0 so that the system picks a free port, then binds the second socket to the endpoint
// the first one really got.
const auto kLoopback = asio::ip::make_address_v4("127.0.0.1");

TEST(ReserveAddressWindowsTest, ASecondListenerCannotTakeABoundTcpPort) {
  asio::io_context io;
  tcp::acceptor first(io, tcp::v4());
  ASSERT_FALSE(ReserveAddress(first));
  first.bind({kLoopback, 0});
  first.listen();
  tcp::acceptor second(io, tcp::v4());
  ASSERT_FALSE(ReserveAddress(second));
  boost::system::error_code ec;
  // The overload with an error code reports the expected failure instead of throwing.
  second.bind(first.local_endpoint(), ec);
  EXPECT_EQ(ec, asio::error::address_in_use);
}

TEST(ReserveAddressWindowsTest, ASecondSocketCannotTakeABoundUdpPort) {
  asio::io_context io;
  udp::socket first(io, udp::v4());
  ASSERT_FALSE(ReserveAddress(first));
  first.bind({kLoopback, 0});
  udp::socket second(io, udp::v4());
  ASSERT_FALSE(ReserveAddress(second));
  boost::system::error_code ec;
  second.bind(first.local_endpoint(), ec);
  EXPECT_EQ(ec, asio::error::address_in_use);
}

}  // namespace
}  // namespace kestrium::platform

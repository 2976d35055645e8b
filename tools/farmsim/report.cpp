// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrium::farmsim {

common::Result<void> SendReport(const ReportOptions& options) {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket(io);
  boost::system::error_code ec;
  socket.open(boost::asio::ip::udp::v4(), ec);
  // Bound first, so that the datagram leaves from the machine's own address as a real one's does.
  if (!ec && options.from) {
    socket.bind({*options.from, 0}, ec);
    if (ec) return common::MakeError("cannot send from " + options.from->to_string() + ": " + ec.message());
  }
  if (!ec) socket.send_to(boost::asio::buffer(options.payload), options.to, 0, ec);
  if (ec) {
    return common::MakeError("cannot send to " + options.to.address().to_string() + ":" +
                             std::to_string(options.to.port()) + ": " + ec.message());
  }
  return {};
}

}  // namespace kestrium::farmsim

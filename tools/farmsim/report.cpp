#include "report.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrium::farmsim {

common::Result<void> SendReport(const ReportOptions& options) {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket(io);
  boost::system::error_code ec;
  socket.open(boost::asio::ip::udp::v4(), ec);
  if (!ec) socket.send_to(boost::asio::buffer(options.payload), options.to, 0, ec);
  if (ec) {
    return common::MakeError("cannot send to " + options.to.address().to_string() + ":" +
                             std::to_string(options.to.port()) + ": " + ec.message());
  }
  return {};
}

}  // namespace kestrium::farmsim

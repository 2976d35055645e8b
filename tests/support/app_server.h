// The program's whole route table (main::InitRoutes) served in process on 127.0.0.1, port 0, with
// a device transport (which knows that address as the program's own) and SSH pool of its own:
// what integration tests talk to over real HTTP and WebSocket. Link kestrium_app.
//
// Requests to machines still running when it goes end with an error, so a test lets its
// commands finish (reads each session to its end) before the server goes. The transport goes
// first, while the server's io_context still runs, as a transport must.
#pragma once

#include "controller/ipReport/ip_report.h"
#include "main/routes.h"
#include "support/test_server.h"
#include "transport/blocking_pool.h"
#include "transport/transport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrium::test {

class AppServer {
 public:
  // The route lambdas only keep references to the transport and the pool, built right after.
  AppServer()
      : server_([this](http::Engine& engine) { main::InitRoutes(engine, reports_, {transport_, sshPool_}); }) {
    transport_.SetOwnAddress({boost::asio::ip::make_address_v4("127.0.0.1"), server_.Port()});
  }

  std::uint16_t Port() const { return server_.Port(); }
  std::string Url(std::string_view pathAndQuery) const { return server_.Url(pathAndQuery); }

 private:
  controller::IPReportListener reports_;
  TestServer server_;
  transport::BlockingPool sshPool_;
  transport::Transport transport_;
};

}  // namespace kestrium::test

// The program's route table on 127.0.0.1:0 with a device transport of its own, for the scan tests
// against farmsim machines. Destroy it only once its scans are done: the transport goes first,
// while the server's io_context still runs, as a transport must.
#pragma once

#include "controller/ipReport/ip_report.h"
#include "main/routes.h"
#include "support/test_server.h"
#include "transport/blocking_pool.h"
#include "transport/transport.h"

#include <string>
#include <string_view>

namespace kestrium::test {

class ScanServer {
 public:
  // The route lambdas only keep references to the transport and the pool, built right after.
  ScanServer()
      : server_([this](http::Engine& engine) { main::InitRoutes(engine, ipReport_, {transport_, sshPool_}); }) {}

  std::uint16_t Port() const { return server_.Port(); }
  std::string Url(std::string_view pathAndQuery) const { return server_.Url(pathAndQuery); }

 private:
  controller::IPReportListener ipReport_;
  TestServer server_;
  transport::BlockingPool sshPool_{1};
  transport::Transport transport_;
};

}  // namespace kestrium::test

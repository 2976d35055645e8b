// SPDX-License-Identifier: Apache-2.0
// The program's whole route table (main::InitRoutes) behind the operator listener's policy, served
// in process on 127.0.0.1, port 0, with
// a service context of its own (whose transport knows that address as the program's own): what
// integration tests talk to over real HTTP and WebSocket. The program's console lines go to
// Lines(). Link kestrium_app.
//
// Requests to machines still running when it goes end with an error, so a test lets its
// commands finish (reads each session to its end) before the server goes. The context goes
// first, while the server's io_context still runs, as a transport must.
#pragma once

#include "main/routes.h"
#include "service/services.h"
#include "support/capturing_sink.h"
#include "support/test_server.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrium::test {

// The API's failure envelope carrying `text`.
inline nlohmann::json ApiFailure(std::string_view text) {
  return {{"code", 500}, {"data", text}, {"message", "ERROR"}};
}

class AppServer {
 public:
  // The route lambdas only keep a reference to the context, built right after.
  AppServer()
      : server_([this](http::Engine& engine) { main::InitRoutes(engine, services_); }, {},
                [](const http::Engine&) { return main::OperatorPolicy(); }) {
    services_.transport().SetOwnAddress({boost::asio::ip::make_address_v4("127.0.0.1"), server_.Port()});
  }

  std::uint16_t Port() const { return server_.Port(); }
  std::string Url(std::string_view pathAndQuery) const { return server_.Url(pathAndQuery); }
  CapturingSink& Lines() { return server_.Lines(); }
  const service::Services& Services() const { return services_; }

 private:
  TestServer server_;
  service::Services services_{server_.Lines()};
};

}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
#include "support/test_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <stdexcept>

namespace kestrium::test {

// The port is bound and stored in bound_ before the background thread starts, so Port(),
// HostPort() and Url() can be used as soon as the constructor returns.
TestServer::TestServer(const std::function<void(http::Engine&)>& configure, http::ServerLimits limits,
                       const PolicyFor& policy)
    : server_(io_.get_executor(), engine_, policy ? policy(engine_) : http::ListenerPolicy{}, limits) {
  configure(engine_);
  auto bound = server_.Listen({boost::asio::ip::make_address("127.0.0.1"), 0});
  if (!bound) throw std::runtime_error(bound.error().text);
  bound_ = *bound;
  boost::asio::co_spawn(io_, server_.Serve(), boost::asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

TestServer::~TestServer() {
  // stop() makes run() return although Serve() is still pending; without it join() would wait for
  // as long as the server has work.
  io_.stop();
  thread_.join();
}

std::string TestServer::HostPort() const { return "127.0.0.1:" + std::to_string(Port()); }

std::string TestServer::Url(std::string_view pathAndQuery) const {
  return "http://" + HostPort() + std::string(pathAndQuery);
}

}  // namespace kestrium::test

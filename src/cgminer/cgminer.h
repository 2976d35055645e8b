// Client of the cgminer API (TCP, usually port 4028): one JSON command per connection, and the
// reply is the bytes the machine sends before its first NUL.
#pragma once

#include "common/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace kestrium::cgminer {

struct CGMiner {
  std::string server;  // "host:port", the host an IPv4 or IPv6 address

  // Sends {"command":"<command>"} or, with an argument, {"command":"<command>","parameter":"<argument>"},
  // with no terminator, and gives the reply's bytes before the first NUL. A connection that ends
  // before a NUL is an error even after a complete JSON text; what follows the NUL is never read.
  // Bounded by kConnectLimit, kExchangeLimit and kReplyLimit.
  boost::asio::awaitable<common::Result<std::string>> RunCommand(std::string command, std::string argument) const;
};

// A client of host:port.
CGMiner New(std::string_view host, int port);

// The request's wire form (compact JSON, "command" first, "parameter" only when not empty).
std::string CommandRequest(std::string_view command, std::string_view argument);

}  // namespace kestrium::cgminer

// SPDX-License-Identifier: Apache-2.0
// Client of the cgminer API (TCP, usually port 4028): one JSON command per connection, followed by
// a line end. Machines end their reply in one of three ways, all taken: a NUL, closing the
// connection, or a line end once a complete JSON value has come.
#pragma once

#include "common/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace kestrium::cgminer {

struct CGMiner {
  std::string server;  // "host:port", the host an IPv4 or IPv6 address

  // Sends {"command":"<command>"} or, with an argument, {"command":"<command>","parameter":"<argument>"},
  // and a line end, in one write. Gives the reply's bytes up to its end (the NUL or the line end
  // left out); what follows is never read. Bounded by kConnectLimit, kExchangeLimit and
  // kReplyLimit. Error codes: kRefused (no connection, or it was reset before any byte), kTimedOut
  // (connecting, or the whole exchange), kEmptyReply (closed before any byte), kCutShort (closed
  // inside a JSON value), kTooLarge, kBadRequest (`server` is no address and port).
  boost::asio::awaitable<common::Result<std::string>> RunCommand(std::string command, std::string argument) const;
};

// A client of host:port.
CGMiner New(std::string_view host, int port);

// The request's JSON (compact, "command" first, "parameter" only when not empty); the line end
// follows it on the wire.
std::string CommandRequest(std::string_view command, std::string_view argument);

}  // namespace kestrium::cgminer

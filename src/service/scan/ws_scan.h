// Scanning one part of a WebSocket scan session and streaming its progress.
#pragma once

#include "http/context.h"
#include "transport/transport.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;

// Scans `ips` in groups of kGroupSize, one after the other. Per group: the line
// "Scan from <first> to <last>, scan num <n>" on stdout, the status collection, then one message
// of `messageType` on `ws`: {"code":200,"data":{"devices":[records],"progress":p},"message":"OK"}
// where p = (done + addresses of this and earlier groups) * 100 / total, rounded down. Stops after
// the first send that fails; the group in progress is always probed in full. Sends nothing for an
// empty part.
awaitable<void> WsScan(transport::Transport& transport, std::vector<std::string> ips, http::WsConnection& ws,
                       http::MessageType messageType, std::size_t done, std::size_t total);

}  // namespace kestrium::service

// Running one batch command over many machines: the family split of a locate request and the
// window that runs a per-machine operation over a list of addresses, sending each machine's
// result message on the session's WebSocket as soon as it is ready.
#pragma once

#include "http/context.h"
#include "payload/requests.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;

// A per-machine operation: takes the address, gives that machine's result message (the success
// or the failure form). It never fails in any other way.
using MachineOperation = std::function<awaitable<std::string>(std::string ip)>;

// Runs `call` for every address, at most kBatchWindow at a time, on the caller's executor. Each
// result goes out on `ws` as one message of `messageType` as soon as it is ready, so messages come
// in finishing order; a failed send is ignored and every machine is still commanded. Returns
// once every address is done (at once for an empty list).
awaitable<void> WSParallel(std::vector<std::string> ips, MachineOperation call, std::shared_ptr<http::WsConnection> ws,
                           http::MessageType messageType);

struct FamilyAddresses {
  std::vector<std::string> kr5;
  std::vector<std::string> krx;
};

// Sorts the addresses by "type", exactly "kr5" or "krx" (letter case counts); other entries are
// dropped. Both lists keep the request's order and its duplicates.
FamilyAddresses SplitIPWithType(const std::vector<payload::IPType>& ipTypes);

}  // namespace kestrium::service

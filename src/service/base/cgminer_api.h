// cgminer commands as the scans use them: one command on port 4028 of a machine, decoded into
// exactly one JSON object.
#pragma once

#include "cgminer/cgminer.h"
#include "common/result.h"
#include "transport/blocking_pool.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace kestrium::service {

inline constexpr int kCgminerPort = 4028;

// Up to `attempts` tries with `miner`, kCgminerPause apart. A failed exchange and a reply that is
// not one JSON object are both tried again; the last try's error is the result. Large replies are
// decoded on `jsonThreads`.
boost::asio::awaitable<common::Result<nlohmann::json>> CgminerCommand(transport::BlockingPool& jsonThreads,
                                                                       cgminer::CGMiner miner, std::string command,
                                                                       std::string argument, int attempts);

// The scans' helper: kCgminerAttempts tries.
boost::asio::awaitable<common::Result<nlohmann::json>> cgminerApi(transport::BlockingPool& jsonThreads,
                                                                   std::string address, std::string command,
                                                                   std::string argument);

}  // namespace kestrium::service

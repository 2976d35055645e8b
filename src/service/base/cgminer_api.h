// SPDX-License-Identifier: Apache-2.0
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

// Whether a failed command is tried again: no connection, a time limit, or a reply cut short. A
// reply that arrived whole is never asked for again: the machine would send the same bytes.
bool WorthAnotherAttempt(const common::Error& error);

// Whether the machine answered the command, even though its reply is of no use (empty, not JSON
// after the repairs, cut short, too large): its next commands are worth sending.
bool MachineAnswered(const common::Error& error);

// Up to `attempts` tries with `miner`, kCgminerPause apart, while WorthAnotherAttempt; the last
// try's error is the result. Large replies are decoded on `jsonThreads`.
boost::asio::awaitable<common::Result<nlohmann::json>> CgminerCommand(transport::BlockingPool& jsonThreads,
                                                                       cgminer::CGMiner miner, std::string command,
                                                                       std::string argument, int attempts);

// The scans' helper: kCgminerAttempts tries.
boost::asio::awaitable<common::Result<nlohmann::json>> cgminerApi(transport::BlockingPool& jsonThreads,
                                                                   std::string address, std::string command,
                                                                   std::string argument);

}  // namespace kestrium::service

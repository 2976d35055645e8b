// The controller profile of the device clients, for handlers that wait on one machine: kr5
// requests with longer limits and the credentials the request gives, and cgminer commands with a
// single attempt.
#pragma once

#include "common/result.h"
#include "service/base/kr5.h"
#include "transport/transport.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace kestrium::controller {

// kr5Post (logins included) within kControllerPostLimit, kr5Get within kControllerGetLimit; auth
// logs in as username/password.
service::Kr5Client ControllerKr5(transport::Transport& transport, std::string username, std::string password);

// One cgminer command on port 4028 of `address`, one attempt, decoded into one JSON object.
boost::asio::awaitable<common::Result<nlohmann::json>> cgminerApi(std::string address, std::string command,
                                                                   std::string argument);

}  // namespace kestrium::controller

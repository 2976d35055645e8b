// SPDX-License-Identifier: Apache-2.0
// The controller profile of the device clients, for handlers that wait on one machine: kr5
// requests with longer limits and the credentials the request gives first, and cgminer commands
// with a single attempt.
#pragma once

#include "common/result.h"
#include "service/base/kr5.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace kestrium::controller {

// Which pairs a controller login tries: the request's own, then perhaps the credential sets.
enum class PairsTried { kOwnOnly, kOwnThenCredentialSets };

// kr5Post (logins included) within kControllerPostLimit, kr5Get within kControllerGetLimit; auth
// logs in as username/password first, then as `pairs` says.
service::Kr5Client ControllerKr5(const service::Services& services, std::string username, std::string password,
                                 PairsTried pairs);

// One cgminer command on port 4028 of `address`, one attempt, decoded into one JSON object.
boost::asio::awaitable<common::Result<nlohmann::json>> cgminerApi(const service::Services& services,
                                                                   std::string address, std::string command,
                                                                   std::string argument);

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// Setting a machine's three mining pools, per family, the worker-name suffix that gives every
// machine worker names of its own, and the pools as a machine's cgminer "pools" reply lists them.
#pragma once

#include "common/result.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::service {

using boost::asio::awaitable;
using common::Result;

struct Pool {
  std::string url;
  std::string user;  // the worker name
  std::string pwd;   // may be empty
};
using Pools = std::array<Pool, 3>;

// ".<third part>x<fourth part>" of a dotted address, parts taken as they stand (192.168.12.34
// gives ".12x34"; parts after the fourth are ignored); none when it has fewer than four parts.
std::optional<std::string> WorkerSuffix(std::string_view ip);

// The first kPoolsShown pools of a cgminer "pools" reply, as [{"url","user"}] from each entry's "URL"
// and "User" in their text form ("<nil>" when absent). A reply without a "POOLS" list is an error.
inline constexpr std::size_t kPoolsShown = 3;
Result<nlohmann::json> FirstPools(const nlohmann::json& reply);

// The kr5 pool body: pool1url, pool1user, pool1pwd ... pool3pwd in that order, in the layout of
// the kr5 command bodies.
std::string Kr5PoolsBody(const Pools& pools);

// Logs in with the service profile (the credential settings, not the operator's pool dialog
// credentials) and posts the pools to /api/v1/cgminer/changePool. Errors: the login's or the
// request's text, such as the machine's own "message".
awaitable<Result<void>> Kr5ChangePools(const Services& services, std::string ip, Pools pools);

// Logs in to the web interface with `password` and posts the settings form to
// /index.php/app/settings. Any answer to the form counts as success. Errors: "auth failed", or the
// transport's text.
awaitable<Result<void>> KrxChangePools(const Services& services, std::string password, std::string ip,
                                       Pools pools);

}  // namespace kestrium::service

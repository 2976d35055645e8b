// SPDX-License-Identifier: Apache-2.0
// GET /api/v1/pools?ip=A: the pools a machine works with now, read back over its cgminer API (one
// attempt), so that the page can tell whether a pool change reached the miner.
//
// Answers the envelope with data [{"url","user"}] for the machine's first three pools, or
// "Read pools failed: <why>" (no cgminer API, an address that is not one, a reply without pools).
#pragma once

#include "http/context.h"
#include "service/services.h"

namespace kestrium::controller {

boost::asio::awaitable<void> ReadPools(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

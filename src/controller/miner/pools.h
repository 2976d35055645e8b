// SPDX-License-Identifier: Apache-2.0
// POST /api/v1/changePools: sets the three pools of one machine, either family.
//
// Body: the ChangePoolsRequest record. With "ipSuffix" the worker names get the machine's
// WorkerSuffix first; an address too short for it answers HTTP 500 with an empty body and
// contacts no machine. Answers the envelope: null data, or "Change pools failed: <why>".
#pragma once

#include "http/context.h"
#include "service/services.h"

namespace kestrium::controller {

boost::asio::awaitable<void> ChangePools(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

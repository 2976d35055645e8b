// SPDX-License-Identifier: Apache-2.0
// POST /api/v1/setRedLedStatus: switches the red LED of one kr5 machine, logging in with the
// body's credentials, then (when the machine refuses them) with the credential sets.
//
// Body: a free JSON object whose "ip", "username", "password" and "status" are read in their
// text form ("<nil>" when absent); "status" "1" is on, "0" off, anything else is passed on. Answers
// the envelope with the machine's "data", or "Login failed: <why>" /
// "Set red LED status failed: <why>".
#pragma once

#include "http/context.h"
#include "service/services.h"

namespace kestrium::controller {

boost::asio::awaitable<void> SetRedLedStatus(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

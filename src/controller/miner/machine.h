// SPDX-License-Identifier: Apache-2.0
// GET /api/v1/machine?ip=A: one machine read live, as a scan reads it.
//
// Answers {"code":200,"data":record,"message":"OK"} with the record a fast scan of A makes (see
// service/scan/status.h: "ip", "type", "temperature", "uptime" for kr5, and the cgminer replies
// whole, "reading"), plus "cgminerErrors": {command: why} for each cgminer command that failed, and writes
// the scan's lines for it on stdout. Failures: "wrong parameter" when ip is
// absent or not a dotted IPv4 address, "no machine answered at A" when no machine answered.
#pragma once

#include "http/context.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>

namespace kestrium::controller {

boost::asio::awaitable<void> Machine(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

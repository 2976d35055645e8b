// SPDX-License-Identifier: Apache-2.0
// The batch command sessions (GET /ws/wsSleep, wsWakeUp, wsReboot, wsLocate, wsStopLocate).
//
// Each upgrades to a WebSocket, reads one request message, commands every machine it names
// (at most kBatchWindow at a time), sends one result message per machine as it finishes, with
// the type of the request message, and drops the connection when all are done. Sleep, wake up
// and reboot take {"ips": [...]} and treat every address as a kr5 machine; locate and stop locate
// take [{"ip", "type"}, ...] and run the kr5 machines first, then the krx machines. A request
// that does not decode is reported on standard output and gets no message.
#pragma once

#include "http/context.h"
#include "service/services.h"

namespace kestrium::controller {

using boost::asio::awaitable;

awaitable<void> WSSleep(const service::Services& services, http::Context& ctx);
awaitable<void> WSWakeUp(const service::Services& services, http::Context& ctx);
awaitable<void> WSReboot(const service::Services& services, http::Context& ctx);
awaitable<void> WSLocate(const service::Services& services, http::Context& ctx);
awaitable<void> WSStopLocate(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

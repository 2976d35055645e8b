// SPDX-License-Identifier: Apache-2.0
// Curtailment events run from the page (service/curtail/run.h), as lasting jobs of kind "event"
// (service/lasting/lasting_job.h): an event outlives the page that started it.
//
// GET /ws/wsCurtail takes one request:
//   {"ips": [...] | "watched": true, "minutes": N | "until": "HH:MM",
//    "verifySeconds": S, "holdCheckSeconds": S}
// (N from 1 to 1440; "until" the next such local time; S from 1 to 3600, defaults 120 and 60),
// starts the event and watches it; or {"attach": EVENT} watches a running one. Its messages: the
// envelope with data {"event", "phase", "counts", "machines"}, the whole event first and then
// only the changes (see lasting_socket.h); {"control": "stop"} ends the event early. A request
// that does not decode prints "parase parameter failed: ..." and gets no message.
//
// GET /api/v1/curtailments lists the running events, oldest first: data [{"event", "phase",
// "counts"}].
#pragma once

#include "http/context.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>

namespace kestrium::controller {

boost::asio::awaitable<void> WSCurtail(const service::Services& services, http::Context& ctx);
boost::asio::awaitable<void> Curtailments(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

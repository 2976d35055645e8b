// SPDX-License-Identifier: Apache-2.0
// Staged firmware rollouts (service/rollout/rollout.h) for the page.
//
// GET /ws/wsRollout: the first message either starts a rollout, {"firmware": ID, "ips": [...],
// "keepSettings", "plan": {...}, "expectIdentity", "username", "password"} (see
// service/rollout/plan.h), on an image uploaded through POST /api/v1/firmware, or watches a running
// one, {"attach": ROLLOUT}. Either way the page then gets the rollout's whole state and its
// changes, and sends {"control": "continue"|"pause"|"resume"|"stop"} (controller/ws/lasting_socket.h).
// A request that does not decode, or names no uploaded image, gets the failure envelope with the
// cause and the connection is dropped. The image is forgotten when its rollout ends.
//
// GET /api/v1/rollouts: the running rollouts, oldest first, each as its state without "machines".
#pragma once

#include "http/context.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>

namespace kestrium::controller {

boost::asio::awaitable<void> WSRollout(const service::Services& services, http::Context& ctx);
boost::asio::awaitable<void> Rollouts(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// GET /metrics: the watch's machines and the process's figures in Prometheus's text format (see
// service/watch/exposition.h), on the operator address and on the metrics listener. The text is
// written on the JSON threads, so a large farm never holds the network thread.
#pragma once

#include "http/context.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>

namespace kestrium::controller {

boost::asio::awaitable<void> Metrics(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

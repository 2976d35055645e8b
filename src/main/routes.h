// SPDX-License-Identifier: Apache-2.0
// The route table of the program.
#pragma once

#include "http/server.h"
#include "service/services.h"

namespace kestrium::main {

// Serves the embedded page at "/" and registers every API and WebSocket route on `engine`, each
// handler called with `services`, which must outlive the engine's server.
void InitRoutes(http::Engine& engine, const service::Services& services);

// The metrics listener's engine: GET /metrics alone (see http::ScrapeAccess).
void InitMetricsRoutes(http::Engine& engine, const service::Services& services);

}  // namespace kestrium::main

// SPDX-License-Identifier: Apache-2.0
// The route table of the program, and what each of its listeners asks of a request before its
// route (the guard chains) and writes of it (the request log).
#pragma once

#include "common/line_sink.h"
#include "http/server.h"
#include "main/metrics_access.h"
#include "service/services.h"

namespace kestrium::main {

// Serves the embedded page at "/" and registers every API and WebSocket route on `engine`, each
// handler called with `services`, which must outlive the engine's server.
void InitRoutes(http::Engine& engine, const service::Services& services);

// The operator listener: a target that parses (400), the local origin (400, 403), the Referer
// (403); every request logged on standard output.
http::ListenerPolicy OperatorPolicy();

// The metrics listener's engine: GET /metrics alone.
void InitMetricsRoutes(http::Engine& engine, const service::Services& services);

// The metrics listener, over the routes of its engine: the token first (401), or on loopback
// without one the local origin and the Referer in its place, each identifying the client (a
// stranger's refusal ends its connection); then the path (404), the method (405) and no body
// (400). Refusals only are logged, through `lines`, one line a minute per client address.
http::ListenerPolicy MetricsPolicy(const http::Router& routes, const ScrapeAccess& access, common::LineSink& lines);

}  // namespace kestrium::main

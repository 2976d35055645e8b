// SPDX-License-Identifier: Apache-2.0
// The request log: one line per answered request on standard output.
#pragma once

#include <chrono>
#include <string_view>

namespace kestrium::http {

struct LoggedRequest {
  std::chrono::system_clock::time_point at;
  int status = 0;
  std::chrono::steady_clock::duration latency{};
  std::string_view client;
  std::string_view method;
  std::string_view path;  // as sent, still percent-encoded: no control characters reach the log
};

// "2026/05/01 12:00:00 | 200 |    1.234ms | 127.0.0.1 | GET /api/v1/version", in local time.
void LogRequest(const LoggedRequest& request);

}  // namespace kestrium::http

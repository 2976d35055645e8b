// SPDX-License-Identifier: Apache-2.0
#include "http/request_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace kestrium::http {

void LogRequest(const LoggedRequest& request) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(request.at);
  char when[32] = {};
  {
    // std::localtime shares one buffer across the process.
    static std::mutex localTimeMutex;
    std::lock_guard lock(localTimeMutex);
    std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", std::localtime(&seconds));
  }
  const double millis = std::chrono::duration<double, std::milli>(request.latency).count();
  char head[96] = {};
  std::snprintf(head, sizeof head, "%s | %3d | %10.3fms | ", when, request.status, millis);
  std::string line = head;
  line.append(request.client).append(" | ").append(request.method).append(" ");
  line.append(request.path).append("\n");
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kestrium::http

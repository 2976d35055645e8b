// SPDX-License-Identifier: Apache-2.0
// The request log: what a listener writes of the requests it answered.
#pragma once

#include "common/line_sink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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

class RequestLog {
 public:
  virtual ~RequestLog() = default;
  virtual void Record(const LoggedRequest& request) = 0;
};

// Every request, one line on standard output:
// "2026/05/01 12:00:00 | 200 |    1.234ms | 127.0.0.1 | GET /api/v1/version", in local time.
class EveryRequestLog final : public RequestLog {
 public:
  void Record(const LoggedRequest& request) override;
};

// Only refused requests (status 400 and above), at most one line per client address in each
// kRefusalLogInterval, through `lines`: the line of the refusal that comes first after the
// address's last line, ending "| N refused from <address> since <time>" with the refusals of that
// address not written since (this one included). Refusals of an address that falls silent are written within
// an interval of the next refusal of any address. Addresses beyond kMaxRefusalLogAddresses within
// one interval are counted together as "other addresses". Safe from any thread.
class RefusalLog final : public RequestLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit RefusalLog(common::LineSink& lines, Clock now = std::chrono::steady_clock::now);
  void Record(const LoggedRequest& request) override;

 private:
  struct Client {
    std::chrono::steady_clock::time_point lastLine;
    std::uint64_t unwritten = 0;
    std::chrono::system_clock::time_point since;  // of the first unwritten refusal
  };
  // Writes what addresses silent for an interval still owe, and forgets those that owe nothing.
  void sweep(std::chrono::steady_clock::time_point now);

  common::LineSink& lines_;
  Clock now_;
  std::mutex mutex_;
  std::map<std::string, Client, std::less<>> clients_;
  std::chrono::steady_clock::time_point lastSweep_;
};

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
#include "http/request_log.h"

#include "http/limits.h"
#include "platform/platform.h"

#include <cstdio>
#include <ctime>

namespace kestrium::http {
namespace {

// Turns answered requests into text lines and writes them out, either one for one or, for
// refusals, rationed per client. The rationing keeps a count per client under a mutex: Record
// writes a line when the client is new or its interval has passed, and otherwise only counts. Once
// an interval it also runs sweep, which writes leftover counts and drops idle entries.
std::string timeText(std::chrono::system_clock::time_point at) {
  const std::tm local = platform::LocalTime(std::chrono::system_clock::to_time_t(at));
  char when[32] = {};
  std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &local);
  return when;
}

std::string requestLine(const LoggedRequest& request) {
  const double millis = std::chrono::duration<double, std::milli>(request.latency).count();
  char head[64] = {};
  std::snprintf(head, sizeof head, " | %3d | %10.3fms | ", request.status, millis);
  std::string line = timeText(request.at) + head;
  line.append(request.client).append(" | ").append(request.method).append(" ").append(request.path);
  return line;
}

std::string countText(std::string_view client, std::uint64_t count, std::chrono::system_clock::time_point since) {
  return std::to_string(count) + " refused from " + std::string(client) + " since " + timeText(since);
}

}  // namespace

void EveryRequestLog::Record(const LoggedRequest& request) {
  const std::string line = requestLine(request) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

RefusalLog::RefusalLog(common::LineSink& lines, Clock now)
    : lines_(lines), now_(std::move(now)), lastSweep_(now_()) {}

void RefusalLog::Record(const LoggedRequest& request) {
  if (request.status < 400) return;
  const auto now = now_();
  std::lock_guard lock(mutex_);
  const bool known = clients_.find(request.client) != clients_.end();
  // A known address keeps its own entry even when the map is full. Only new ones fall into the
  // shared entry, so the map holds at most kMaxRefusalLogAddresses + 1 entries.
  const std::string key(known || clients_.size() < kMaxRefusalLogAddresses ? request.client : "other addresses");
  const auto [entry, added] = clients_.try_emplace(key);
  Client& client = entry->second;
  if (client.unwritten++ == 0) client.since = request.at;
  // After three refusals that were only counted, the first one past the interval writes "4
  // refused". A new entry needs the added test because its lastLine is still the clock's epoch.
  if (added || now - client.lastLine >= kRefusalLogInterval) {
    lines_.Out(requestLine(request) + " | " + countText(key, client.unwritten, client.since) + "\n");
    client.lastLine = now;
    client.unwritten = 0;
  }
  if (now - lastSweep_ >= kRefusalLogInterval) sweep(now);
}

void RefusalLog::sweep(std::chrono::steady_clock::time_point now) {
  lastSweep_ = now;
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client& client = it->second;
    if (now - client.lastLine < kRefusalLogInterval) {
      ++it;
    } else if (client.unwritten > 0) {
      lines_.Out(timeText(std::chrono::system_clock::now()) + " | " +
                 countText(it->first, client.unwritten, client.since) + "\n");
      client.lastLine = now;
      client.unwritten = 0;
      // The entry stays for at least another interval, so a fresh refusal is counted against this
      // line instead of being written at once.
      ++it;
    } else {
      it = clients_.erase(it);
    }
  }
}

}  // namespace kestrium::http

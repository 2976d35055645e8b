#include "service/scan/ws_scan.h"

#include "service/base/json_threads.h"
#include "service/scan/limits.h"
#include "service/scan/status.h"
#include "utils/array_util/array_util.h"
#include "utils/response_model/response.h"

#include <cstdio>
#include <utility>

namespace kestrium::service {

awaitable<void> WsScan(transport::Transport& transport, std::vector<std::string> ips, http::WsConnection& ws,
                       http::MessageType messageType, std::size_t done, std::size_t total) {
  if (ips.empty()) co_return;
  const std::vector<std::vector<std::string>> groups = utils::ArrayInGroupsOf(ips, kGroupSize);
  std::vector<std::string>().swap(ips);  // the groups hold the addresses now
  for (const std::vector<std::string>& group : groups) {
    std::printf("Scan from %s to %s, scan num %zu\n", group.front().c_str(), group.back().c_str(), group.size());
    std::fflush(stdout);
    std::vector<nlohmann::json> devices = co_await getStat(transport, group);
    done += group.size();
    // Built without copying the records (an initializer list would), and written on the JSON
    // threads: a group's message can run to tens of megabytes.
    nlohmann::json data = nlohmann::json::object();
    data["devices"] = std::move(devices);
    data["progress"] = done * 100 / total;
    auto write = [data = std::move(data)]() mutable {
      return utils::WSResponse(utils::kCodeOK, std::move(data), utils::kMessageOK);
    };
    std::string message = co_await OnJsonThread(std::move(write));
    if (co_await ws.Send(messageType, std::move(message))) co_return;
  }
}

}  // namespace kestrium::service

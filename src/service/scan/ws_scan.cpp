#include "service/scan/ws_scan.h"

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
    const nlohmann::json data = {{"devices", std::move(devices)}, {"progress", done * 100 / total}};
    std::string message = utils::WSResponse(utils::kCodeOK, data, utils::kMessageOK);
    if (co_await ws.Send(messageType, std::move(message))) co_return;
  }
}

}  // namespace kestrium::service

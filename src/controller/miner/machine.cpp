// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/machine.h"

#include "service/scan/address_list.h"
#include "service/scan/scan.h"
#include "service/scan/status.h"
#include "utils/response_model/response.h"

#include <optional>
#include <string>
#include <utility>

namespace kestrium::controller {

// Refuses a missing or malformed address before contacting anything, then takes the status scan's
// kind, swaps in its own probe and runs it for that single address. The record found becomes the
// answer's data, and no record becomes a failure.
boost::asio::awaitable<void> Machine(const service::Services& services, http::Context& ctx) {
  const std::optional<std::string> ip = ctx.Query("ip");
  if (!ip || !service::IsIPv4Text(*ip)) {
    utils::Failure(ctx, "wrong parameter");
    co_return;
  }
  service::ScanKind kind = service::StatusScan(services);
  // kKept asks the probe to keep cgminer errors in the record.
  kind.probe = [&services](std::string address) {
    return service::probeAddress(services, std::move(address), service::CgminerErrors::kKept);
  };
  std::optional<nlohmann::json> record = co_await service::ScanOne(services, kind, *ip);
  if (!record) {
    utils::Failure(ctx, "no machine answered at " + *ip);
    co_return;
  }
  utils::Success(ctx, std::move(*record));
}

}  // namespace kestrium::controller

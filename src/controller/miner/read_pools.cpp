// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/read_pools.h"

#include "controller/miner/kr5_controller.h"
#include "service/pools/pools.h"
#include "utils/response_model/response.h"

namespace kestrium::controller {

// Sends one cgminer "pools" command and lets FirstPools pick the answer out of the reply. A
// missing ip goes on as empty text instead of being refused here. Both steps fail with the same
// prefix, so only the error's own text tells them apart.
boost::asio::awaitable<void> ReadPools(const service::Services& services, http::Context& ctx) {
  const std::string ip = ctx.Query("ip").value_or("");
  auto reply = co_await cgminerApi(services, ip, "pools", "");
  if (!reply) {
    utils::Failure(ctx, "Read pools failed: " + reply.error().text);
    co_return;
  }
  auto pools = service::FirstPools(*reply);
  if (!pools) {
    utils::Failure(ctx, "Read pools failed: " + pools.error().text);
    co_return;
  }
  utils::Success(ctx, std::move(*pools));
}

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
#include "controller/ws/ws_job.h"

namespace kestrium::controller {

boost::asio::awaitable<std::optional<WsJob>> WsJob::Open(http::Context& ctx) {
  auto upgraded = co_await ctx.UpgradeWebSocket();
  if (!upgraded) co_return std::nullopt;
  std::shared_ptr<http::WsConnection> ws = std::move(*upgraded);
  auto request = co_await ws->Read();
  if (!request) {
    // No WsJob exists yet whose destructor would close the connection, so this path closes it
    // itself; from the return below on, the destructor does it.
    ws->Close();
    co_return std::nullopt;
  }
  co_return WsJob(std::move(ws), std::move(*request));
}

}  // namespace kestrium::controller

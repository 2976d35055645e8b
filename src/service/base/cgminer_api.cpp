#include "service/base/cgminer_api.h"

#include "common/no_throw.h"
#include "service/base/device_reply.h"
#include "service/base/limits.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrium::service {

namespace asio = boost::asio;
using common::Result;

asio::awaitable<Result<nlohmann::json>> CgminerCommand(transport::BlockingPool& jsonThreads, cgminer::CGMiner miner,
                                                       std::string command, std::string argument, int attempts) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int attempt = 1;; ++attempt) {
    auto reply = co_await miner.RunCommand(command, argument);
    if (reply) {
      auto decoded = co_await DecodeCgminerReply(jsonThreads, std::move(*reply));
      if (decoded || attempt >= attempts) co_return decoded;
    } else if (attempt >= attempts) {
      co_return reply.error();
    }
    pause.expires_after(kCgminerPause);
    co_await pause.async_wait(common::kNoThrow);
  }
}

asio::awaitable<Result<nlohmann::json>> cgminerApi(transport::BlockingPool& jsonThreads, std::string address,
                                                   std::string command, std::string argument) {
  return CgminerCommand(jsonThreads, cgminer::New(address, kCgminerPort), std::move(command), std::move(argument),
                        kCgminerAttempts);
}

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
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

bool WorthAnotherAttempt(const common::Error& error) {
  using common::ErrorCode;
  return error.code == ErrorCode::kRefused || error.code == ErrorCode::kTimedOut || error.code == ErrorCode::kCutShort;
}

bool MachineAnswered(const common::Error& error) {
  using common::ErrorCode;
  return error.code == ErrorCode::kUndecodable || error.code == ErrorCode::kEmptyReply ||
         error.code == ErrorCode::kCutShort || error.code == ErrorCode::kTooLarge;
}

asio::awaitable<Result<nlohmann::json>> CgminerCommand(transport::BlockingPool& jsonThreads, cgminer::CGMiner miner,
                                                       std::string command, std::string argument, int attempts) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int attempt = 1;; ++attempt) {
    auto reply = co_await miner.RunCommand(command, argument);
    Result<nlohmann::json> decoded(boost::system::in_place_error, common::Error{});
    if (reply) {
      decoded = co_await DecodeCgminerReply(jsonThreads, std::move(*reply));
    } else {
      decoded = Result<nlohmann::json>(boost::system::in_place_error, reply.error());
    }
    if (decoded || attempt >= attempts || !WorthAnotherAttempt(decoded.error())) co_return decoded;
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

// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/kr5_controller.h"

#include "service/base/cgminer_api.h"
#include "service/base/limits.h"

namespace kestrium::controller {

// Prepares access to one machine for handlers that wait on it. The kr5 client gets the
// controller's limits, the request's own pair and a flag that is true only for
// kOwnThenCredentialSets. The cgminer helper fixes the port and the number of attempts and leaves
// the exchange to the service layer.
service::Kr5Client ControllerKr5(const service::Services& services, std::string username, std::string password,
                                 PairsTried pairs) {
  return service::Kr5Client(
      services, service::Kr5Profile{service::kControllerPostLimit, service::kControllerGetLimit,
                                     common::Credentials{std::move(username), std::move(password)},
                                     pairs == PairsTried::kOwnThenCredentialSets});
}

boost::asio::awaitable<common::Result<nlohmann::json>> cgminerApi(const service::Services& services,
                                                                   std::string address, std::string command,
                                                                   std::string argument) {
  // Not a coroutine itself: the caller awaits the very awaitable that CgminerCommand returns. The
  // final 1 is the single attempt.
  return service::CgminerCommand(services.jsonThreads(), cgminer::New(address, service::kCgminerPort),
                                 std::move(command), std::move(argument), 1);
}

}  // namespace kestrium::controller

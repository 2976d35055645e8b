#include "controller/miner/kr5_controller.h"

#include "service/base/cgminer_api.h"
#include "service/base/limits.h"

namespace kestrium::controller {

service::Kr5Client ControllerKr5(transport::Transport& transport, std::string username, std::string password,
                                 PairsTried pairs) {
  return service::Kr5Client(
      transport, service::Kr5Profile{service::kControllerPostLimit, service::kControllerGetLimit,
                                     common::Credentials{std::move(username), std::move(password)},
                                     pairs == PairsTried::kOwnThenCredentialSets});
}

boost::asio::awaitable<common::Result<nlohmann::json>> cgminerApi(std::string address, std::string command,
                                                                   std::string argument) {
  return service::CgminerCommand(cgminer::New(address, service::kCgminerPort), std::move(command),
                                 std::move(argument), 1);
}

}  // namespace kestrium::controller

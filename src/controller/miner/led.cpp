// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/led.h"

#include "common/json_text.h"
#include "controller/json_body.h"
#include "controller/miner/kr5_controller.h"
#include "service/operation/operation.h"
#include "utils/response_model/response.h"

namespace kestrium::controller {

// Switches a machine's red LED in a fixed order: read the body, log in, post the new status,
// answer. Each step needs the result of the one before, so a failure answers at once and ends the
// request, with a prefix of its own that tells which step stopped.
boost::asio::awaitable<void> SetRedLedStatus(const service::Services& services, http::Context& ctx) {
  auto body = BindObject(ctx);
  if (!body) {
    utils::Failure(ctx, "get parameter error:" + body.error().text);
    co_return;
  }
  const std::string ip = common::MemberText(*body, "ip");
  auto session = co_await service::Kr5Session::Login(
      ControllerKr5(services, common::MemberText(*body, "username"), common::MemberText(*body, "password"),
                    PairsTried::kOwnThenCredentialSets),
      ip);
  if (!session) {
    utils::Failure(ctx, "Login failed: " + session.error().text);
    co_return;
  }
  // MemberText gives "1" for the number 1 as well as for the text "1", so clients may send the
  // status either way.
  std::string status = service::RedLedBody(common::MemberText(*body, "status"));
  auto data = co_await session->Post(service::kRedLedPath, std::move(status));
  if (!data) {
    utils::Failure(ctx, "Set red LED status failed: " + data.error().text);
    co_return;
  }
  utils::Success(ctx, std::move(*data));
}

}  // namespace kestrium::controller

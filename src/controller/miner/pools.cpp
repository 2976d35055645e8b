// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/pools.h"

#include "payload/requests.h"
#include "service/pools/pools.h"
#include "utils/response_model/response.h"


namespace kestrium::controller {

// Turns the request body into three pools and hands them to the change routine of the machine's
// family. Decoding, the optional worker suffix and the choice of family come first, and a failure
// in any of them ends the request before a machine is contacted.
boost::asio::awaitable<void> ChangePools(const service::Services& services, http::Context& ctx) {
  auto body = ctx.BindJson();
  if (!body) {
    utils::Failure(ctx, "get parameter error:" + body.error().text);
    co_return;
  }
  auto request = payload::DecodeChangePoolsRequest(*body);
  if (!request) {
    ctx.AbortWithBadRequest();
    utils::Failure(ctx, "get parameter error:" + request.error().text);
    co_return;
  }
  services.lines().Out(request->IpSuffix ? "true\n" : "false\n");

  service::Pools pools{{{request->Pool1url, request->Pool1user, request->Pool1pwd},
                        {request->Pool2url, request->Pool2user, request->Pool2pwd},
                        {request->Pool3url, request->Pool3user, request->Pool3pwd}}};
  if (request->IpSuffix) {
    const auto suffix = service::WorkerSuffix(request->Ip);
    if (!suffix) {
      ctx.Empty(500);
      co_return;
    }
    // All three users get the same suffix, even an empty one, which then consists of the suffix
    // alone.
    for (auto& pool : pools) pool.user += *suffix;
  }

  common::Result<void> changed;
  // The type is matched exactly. Only the krx call takes the request's password; the kr5 call gets
  // none from here.
  if (request->Type == "kr5") {
    changed = co_await service::Kr5ChangePools(services, request->Ip, std::move(pools));
  } else if (request->Type == "krx") {
    changed = co_await service::KrxChangePools(services, request->Password, request->Ip, std::move(pools));
  } else {
    utils::Failure(ctx, "Change pools failed: unKnow type");
    co_return;
  }
  if (!changed) {
    utils::Failure(ctx, "Change pools failed: " + changed.error().text);
    co_return;
  }
  utils::Success(ctx, nullptr);
}

}  // namespace kestrium::controller

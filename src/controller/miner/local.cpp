#include "controller/miner/local.h"

#include "common/json_text.h"
#include "common/settings.h"
#include "conf/version.h"
#include "controller/json_body.h"
#include "platform/platform.h"
#include "service/system_info/local_addresses.h"
#include "utils/response_model/response.h"

namespace kestrium::controller {

awaitable<void> Version(http::Context& ctx) {
  utils::Success(ctx, {{"version", conf::Version}});
  co_return;
}

awaitable<void> NetInfo(http::Context& ctx) {
  auto answer = service::LocalAddresses();
  if (!answer) {
    utils::Failure(ctx, "failed to get net info");
    co_return;
  }
  utils::Success(ctx, *answer ? service::ToJson(**answer) : nlohmann::json(nullptr));
}

awaitable<void> Open(http::Context& ctx) {
  const std::string address = ctx.Query("address").value_or("");
  if (address.starts_with("http://") || address.starts_with("https://")) {
    platform::OpenUrl(address);
  }
  utils::Success(ctx, nullptr);
  co_return;
}

awaitable<void> SetAuthInfo(http::Context& ctx) {
  auto body = BindObject(ctx);
  if (!body) {
    utils::Failure(ctx, "get parameter error:" + body.error().text);
    co_return;
  }
  common::StoreCredentials({common::MemberText(*body, "username"), common::MemberText(*body, "password")});
  utils::Success(ctx, nullptr);
}

}  // namespace kestrium::controller

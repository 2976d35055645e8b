// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/local.h"

#include "common/json_text.h"
#include "common/settings.h"
#include "conf/version.h"
#include "controller/json_body.h"
#include "platform/platform.h"
#include "service/system_info/local_addresses.h"
#include "utils/response_model/response.h"

namespace kestrium::controller {
namespace {

using nlohmann::json;

// Answers requests that concern this computer and the program's own settings rather than a
// machine. Each handler reads its input, makes at most one call into the platform, a service or
// the settings, and writes one envelope. The two setters change settings shared with other
// requests, and only once the body has been read. A credential list is checked whole before it is
// stored, so one wrong pair leaves the earlier list in force.
bool isText(const json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string();
}

// The "list" of a setAuthList body, or why it is not one.
common::Result<common::CredentialList> credentialList(const json& body) {
  const auto list = body.find("list");
  if (list == body.end() || !list->is_array()) {
    return common::MakeError("\"list\" must be an array of {\"username\",\"password\"}");
  }
  // Exactly kMaxCredentialList pairs still pass. An empty array passes too and clears the list.
  if (list->size() > common::kMaxCredentialList) {
    return common::MakeError("more than " + std::to_string(common::kMaxCredentialList) + " pairs");
  }
  common::CredentialList pairs;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& pair = (*list)[i];
    // The object test comes first because the later ones look members up by name. A size of 2 with
    // both names present rules out further members: a pair that also holds "port" is refused.
    if (!pair.is_object() || pair.size() != 2 || !isText(pair, "username") || !isText(pair, "password")) {
      // Counted from 1 for the reader: a wrong first element, i = 0, is "pair 1".
      return common::MakeError("pair " + std::to_string(i + 1) + " is not two texts \"username\" and \"password\"");
    }
    pairs.push_back({pair["username"].get<std::string>(), pair["password"].get<std::string>()});
  }
  return pairs;
}

}  // namespace

awaitable<void> Version(const service::Services& /*services*/, http::Context& ctx) {
  utils::Success(ctx, {{"version", conf::Version}});
  // Nothing is awaited here, so this co_return is what makes the function a coroutine.
  co_return;
}

awaitable<void> NetInfo(const service::Services& services, http::Context& ctx) {
  auto answer = service::LocalAddresses(services.lines());
  if (!answer) {
    utils::Failure(ctx, "failed to get net info");
    co_return;
  }
  // A success may still hold nothing: the first * opens the result, and an empty value inside it
  // answers null. Only a filled one is opened again for ToJson.
  utils::Success(ctx, *answer ? service::ToJson(**answer) : nlohmann::json(nullptr));
}

awaitable<void> Open(const service::Services& /*services*/, http::Context& ctx) {
  const std::string address = ctx.Query("address").value_or("");
  // Only the two web schemes reach the system's opener. Any other address, or none, opens nothing
  // and still answers success.
  if (address.starts_with("http://") || address.starts_with("https://")) {
    platform::OpenUrl(address);
  }
  utils::Success(ctx, nullptr);
  co_return;
}

awaitable<void> SetAuthInfo(const service::Services& services, http::Context& ctx) {
  auto body = BindObject(ctx);
  if (!body) {
    utils::Failure(ctx, "get parameter error:" + body.error().text);
    co_return;
  }
  // Both texts go in with one store, so a login running meanwhile reads the old pair or the new
  // one, not a mix.
  services.settings().StoreCredentials({common::MemberText(*body, "username"), common::MemberText(*body, "password")});
  utils::Success(ctx, nullptr);
}

awaitable<void> SetAuthList(const service::Services& services, http::Context& ctx) {
  auto body = BindObject(ctx);
  if (!body) {
    utils::Failure(ctx, "get parameter error:" + body.error().text);
    co_return;
  }
  auto list = credentialList(*body);
  if (!list) {
    utils::Failure(ctx, "wrong credential list: " + list.error().text);
    co_return;
  }
  services.settings().StoreCredentialList(std::move(*list));
  utils::Success(ctx, nullptr);
}

}  // namespace kestrium::controller

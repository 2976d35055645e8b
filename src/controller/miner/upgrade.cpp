// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/upgrade.h"

#include "controller/miner/firmware_form.h"
#include "controller/miner/kr5_controller.h"
#include "transport/request.h"
#include "utils/response_model/response.h"

namespace kestrium::controller {
namespace {

// The first value of a form field; empty when absent.
std::string formValue(const http::MultipartForm& form, const std::string& name) {
  const auto it = form.values.find(name);
  // A field that is present without values reads like an absent one, which keeps front() off an
  // empty list.
  return it == form.values.end() || it->second.empty() ? std::string() : it->second.front();
}

}  // namespace

boost::asio::awaitable<void> Upgrade(const service::Services& services, http::Context& ctx) {
  const std::string ip = ctx.Query("ip").value_or("");
  // An absent keepSettings means "true"; a given value is passed on unchecked.
  std::string keepSettings = ctx.Query("keepSettings").value_or("true");

  auto form = co_await ReadFirmwareForm(ctx);
  // Nothing is answered at this point, so ReadFirmwareForm has to have written the failure itself.
  if (!form) co_return;

  // The login comes after the form because the form carries the username and password.
  auto session = co_await service::Kr5Session::Login(
      ControllerKr5(services, formValue(form->form, "username"), formValue(form->form, "password"),
                    PairsTried::kOwnThenCredentialSets),
      ip);
  if (!session) {
    utils::Failure(ctx, "Login failed: " + session.error().text);
    co_return;
  }
  auto reply = co_await forward(*session, std::move(keepSettings), form->file);
  if (!reply) {
    utils::Failure(ctx, "something error2: " + reply.error().text);
    co_return;
  }
  ctx.Json(200, *reply);
}

// Shared by the single upgrade and the rollout's Transfer. The session is taken by reference and
// must live until the upload has been awaited.
boost::asio::awaitable<common::Result<nlohmann::json>> forward(const service::Kr5Session& session,
                                                               std::string keepSettings, common::UploadedFile file) {
  // Encoding keeps the caller's text a single query value: "a&b" goes out as "a%26b" instead of
  // starting another parameter.
  const std::string path = "/api/v1/systemInfo/upgrade?keepSettings=" + transport::FormEncode(keepSettings);
  co_return co_await session.Upload(path, "file", std::move(file));
}

}  // namespace kestrium::controller

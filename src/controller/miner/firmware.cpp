// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/firmware.h"

#include "controller/miner/firmware_form.h"
#include "service/rollout/firmware_store.h"
#include "utils/response_model/response.h"

namespace kestrium::controller {

// Takes in firmware images and forgets them by id. An upload passes through the form, the hash and
// the store in that order, and a failure in the first two ends the request before the store is
// touched.
boost::asio::awaitable<void> UploadFirmware(const service::Services& services, http::Context& ctx) {
  auto form = co_await ReadFirmwareForm(ctx);
  // ReadFirmwareForm has already written the failure envelope, so nothing more is answered here.
  if (!form) co_return;
  const common::UploadedFile file = form->file;
  auto sha256 = co_await service::Sha256Of(services.jsonThreads(), file);
  if (!sha256) {
    utils::Failure(ctx, "error get form : " + sha256.error().text);
    co_return;
  }
  // KeepUpload is called only after the hash succeeded; its result goes to the store together with
  // the file, whose bytes lie in the request's spool.
  auto image = services.firmware().Add(file, std::move(*sha256), ctx.KeepUpload());
  utils::Success(ctx, {{"id", image->id}, {"sha256", image->sha256}, {"size", image->file.size}});
}

boost::asio::awaitable<void> DeleteFirmware(const service::Services& services, http::Context& ctx) {
  const std::string id = ctx.Query("id").value_or("");
  if (!services.firmware().Remove(id)) {
    utils::Failure(ctx, "no such firmware: " + id);
    co_return;
  }
  utils::Success(ctx, nullptr);
}

}  // namespace kestrium::controller

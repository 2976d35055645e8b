// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/firmware_form.h"

#include "utils/response_model/response.h"

namespace kestrium::controller {

// Reads the multipart form and picks the first file named "file"; an empty optional means that the
// failure is already answered and the caller only has to return.
boost::asio::awaitable<std::optional<FirmwareForm>> ReadFirmwareForm(http::Context& ctx) {
  auto form = co_await ctx.Multipart();
  if (!form) {
    utils::Failure(ctx, "error get form : " + form.error().text);
    co_return std::nullopt;
  }
  const auto files = form->files.find("file");
  if (files == form->files.end() || files->second.empty()) {
    utils::Failure(ctx, "error get form : the form has no file \"file\"");
    co_return std::nullopt;
  }
  // Taken out before the form is moved, since `files` points into that form.
  common::UploadedFile file = files->second.front();
  co_return FirmwareForm{std::move(*form), std::move(file)};
}

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// The multipart form that brings a firmware image, as the upgrade and the firmware upload read it:
// the image is the form's file "file".
#pragma once

#include "http/context.h"

#include <boost/asio/awaitable.hpp>

#include <optional>

namespace kestrium::controller {

struct FirmwareForm {
  http::MultipartForm form;
  common::UploadedFile file;
};

// The form and its file; when the request has no form or the form no file "file", answers the
// failure envelope "error get form : <why>" and gives nothing.
boost::asio::awaitable<std::optional<FirmwareForm>> ReadFirmwareForm(http::Context& ctx);

}  // namespace kestrium::controller

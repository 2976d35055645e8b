// SPDX-License-Identifier: Apache-2.0
// Firmware images for rollouts, uploaded once.
//
// POST /api/v1/firmware (multipart, the image as the file "file", as for the upgrade) keeps the
// image in its upload spool and answers the envelope with data {"id", "size", "sha256"}; a form
// without the file answers "error get form : " and the cause. DELETE /api/v1/firmware?id=ID
// forgets the image (a rollout running on it keeps it until it ends) and answers data null, or
// "no such firmware: ID".
#pragma once

#include "http/context.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>

namespace kestrium::controller {

boost::asio::awaitable<void> UploadFirmware(const service::Services& services, http::Context& ctx);
boost::asio::awaitable<void> DeleteFirmware(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

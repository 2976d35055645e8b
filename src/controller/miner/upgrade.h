// SPDX-License-Identifier: Apache-2.0
// POST /api/v1/upgrade?ip=<address>&keepSettings=<value>: hands the uploaded firmware image (form
// file "file") to one kr5 machine, logging in with the form's "username" and "password", then
// (when the machine refuses them) with the credential sets.
//
// The image streams from the request's spool file to the machine and is never held whole in
// memory, so many machines can be upgraded at once. On success the answer is the machine's own
// reply object, whatever its "code", not the envelope; failures answer the envelope with
// "error get form : ", "Login failed: " or "something error2: " and the cause.
#pragma once

#include "common/result.h"
#include "http/context.h"
#include "service/base/kr5.h"
#include "service/services.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kestrium::controller {

boost::asio::awaitable<void> Upgrade(const service::Services& services, http::Context& ctx);

// Uploads `file` as the one part "file" to /api/v1/systemInfo/upgrade?keepSettings=<keepSettings>
// of the logged-in machine and gives the reply decoded as a JSON object; its HTTP status is not
// looked at.
boost::asio::awaitable<common::Result<nlohmann::json>> forward(const service::Kr5Session& session,
                                                               std::string keepSettings, common::UploadedFile file);

}  // namespace kestrium::controller

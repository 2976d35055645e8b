// POST /api/v1/upgrade?ip=<address>&keepSettings=<value>: hands the uploaded firmware image (form
// file "file") to one kr5 machine, logging in with the form's "username" and "password".
//
// The image streams from the request's spool file to the machine and is never held whole in
// memory, so many machines can be upgraded at once. On success the answer is the machine's own
// reply object, whatever its "code", not the envelope; failures answer the envelope with
// "error get form : ", "Login failed: " or "something error2: " and the cause.
#pragma once

#include "common/result.h"
#include "http/context.h"
#include "transport/transport.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kestrium::controller {

boost::asio::awaitable<void> Upgrade(http::Context& ctx, transport::Transport& transport);

// Posts `file` as the one part "file" of a multipart body to
// https://<ip>/api/v1/systemInfo/upgrade?keepSettings=<keepSettings> with the token, within the
// controller profile's POST limit, and gives the reply decoded as a JSON object; its HTTP status
// is not looked at.
boost::asio::awaitable<common::Result<nlohmann::json>> forward(transport::Transport& transport, std::string ip,
                                                               std::string keepSettings, std::string token,
                                                               http::UploadedFile file);

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// The response envelope {"code", "data", "message"} of every plain answer and WebSocket message.
#pragma once

#include "http/context.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kestrium::utils {

inline constexpr int kCodeOK = 200;
inline constexpr int kCodeError = 500;
inline constexpr std::string_view kMessageOK = "OK";
inline constexpr std::string_view kMessageError = "ERROR";

nlohmann::json Envelope(int code, nlohmann::json data, std::string_view message);

// Writes the envelope as the whole answer with the given HTTP status.
void Response(http::Context& ctx, int httpStatus, int code, nlohmann::json data, std::string_view message);
// The two forms every handler uses, both with HTTP status 200.
void Success(http::Context& ctx, nlohmann::json data);
void Failure(http::Context& ctx, std::string text);

// The envelope as WebSocket message text.
std::string WSResponse(int code, nlohmann::json data, std::string_view message);
// A batch command's result for one machine: data {"ip": ip}.
std::string WSIPSuccess(std::string_view ip);
std::string WSIPFail(std::string_view ip);

}  // namespace kestrium::utils

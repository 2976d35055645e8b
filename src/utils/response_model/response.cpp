// SPDX-License-Identifier: Apache-2.0
#include "utils/response_model/response.h"

#include "common/json_text.h"

namespace kestrium::utils {

// Builds one JSON envelope and delivers it either as an HTTP answer through the context or as
// WebSocket text through common::Dump. Success and Failure go through Response, the two machine
// results through WSResponse.
nlohmann::json Envelope(int code, nlohmann::json data, std::string_view message) {
  return nlohmann::json{{"code", code}, {"data", std::move(data)}, {"message", message}};
}

void Response(http::Context& ctx, int httpStatus, int code, nlohmann::json data, std::string_view message) {
  ctx.Json(httpStatus, Envelope(code, std::move(data), message));
}

void Success(http::Context& ctx, nlohmann::json data) {
  Response(ctx, 200, kCodeOK, std::move(data), kMessageOK);
}

// The text goes into "data"; "message" stays the constant, and the error shows in "code" while the
// HTTP status is 200.
void Failure(http::Context& ctx, std::string text) {
  Response(ctx, 200, kCodeError, std::move(text), kMessageError);
}

std::string WSResponse(int code, nlohmann::json data, std::string_view message) {
  return common::Dump(Envelope(code, std::move(data), message));
}

std::string WSIPSuccess(std::string_view ip) { return WSResponse(kCodeOK, {{"ip", ip}}, kMessageOK); }

std::string WSIPFail(std::string_view ip) { return WSResponse(kCodeError, {{"ip", ip}}, kMessageError); }

}  // namespace kestrium::utils

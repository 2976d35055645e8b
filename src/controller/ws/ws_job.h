// SPDX-License-Identifier: Apache-2.0
// What every WebSocket job of the page (the scans, the refresh and the batch commands) does first:
// upgrade, read its one request message, and decode it. Only that one message is ever read:
// anything the client sends later is not looked at.
#pragma once

#include "common/json_text.h"
#include "common/line_sink.h"
#include "common/result.h"
#include "http/context.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kestrium::controller {

// An upgraded connection and its one request message. The connection is dropped (no close frame)
// when the job ends, on every way out.
class WsJob {
 public:
  // Upgrades and reads the request; nothing when either fails (the upgrader has answered a
  // refused upgrade).
  static boost::asio::awaitable<std::optional<WsJob>> Open(http::Context& ctx);

  WsJob(WsJob&&) = default;
  WsJob& operator=(WsJob&&) = delete;
  ~WsJob() {
    if (ws_) ws_->Close();
  }

  // Shared with the job's own coroutines, which may send on it.
  const std::shared_ptr<http::WsConnection>& ws() const { return ws_; }
  const http::WsMessage& request() const { return request_; }

  // The request message as JSON, decoded by `decode`; when either fails, the line
  // "parase parameter failed: <why>" (no line end) on `lines` and nothing.
  template <class Request>
  std::optional<Request> Decode(common::LineSink& lines,
                                const std::function<common::Result<Request>(const nlohmann::json&)>& decode) const {
    auto value = common::ParseJson(request_.data);
    auto decoded = value ? decode(*value) : common::Result<Request>(boost::system::in_place_error, value.error());
    if (decoded) return std::move(*decoded);
    lines.Out("parase parameter failed: " + decoded.error().text);
    return std::nullopt;
  }

 private:
  WsJob(std::shared_ptr<http::WsConnection> ws, http::WsMessage request)
      : ws_(std::move(ws)), request_(std::move(request)) {}

  std::shared_ptr<http::WsConnection> ws_;
  http::WsMessage request_;
};

}  // namespace kestrium::controller

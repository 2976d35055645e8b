// SPDX-License-Identifier: Apache-2.0
// What a route handler sees of one HTTP request. Handlers never include Beast: the server
// implements this interface in src/http and hands it to handlers as `Context&`.
//
// A handler writes exactly one answer (Json, Text or Empty) or upgrades to a WebSocket. A
// handler that writes nothing gets an empty 200 answer.
#pragma once

#include "common/result.h"
#include "common/uploaded_file.h"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::http {

using boost::asio::awaitable;
using common::Result;

// One uploaded file of a multipart form (see common/uploaded_file.h).
using UploadedFile = common::UploadedFile;

struct MultipartForm {
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, std::vector<UploadedFile>> files;
};

enum class MessageType { kText, kBinary };

struct WsMessage {
  MessageType type = MessageType::kText;
  std::string data;
};

// An upgraded WebSocket connection.
class WsConnection {
 public:
  virtual ~WsConnection() = default;
  // One whole data message. Fails when the peer left, sent a close frame, or the message is
  // larger than the request-message bound.
  virtual awaitable<Result<WsMessage>> Read() = 0;
  // One whole message. Concurrent sends from several coroutines are serialised: each message is
  // written whole before the next starts.
  virtual awaitable<boost::system::error_code> Send(MessageType type, std::string data) = 0;
  // Drops the TCP connection without a close frame. Safe to call more than once.
  virtual void Close() = 0;
};

class Context {
 public:
  virtual ~Context() = default;

  virtual std::string_view Method() const = 0;
  // The decoded path, without the query.
  virtual std::string_view Path() const = 0;
  // A decoded query value; nullopt when the key is absent (a key without value gives "").
  virtual std::optional<std::string> Query(std::string_view key) const = 0;
  virtual std::string_view Header(std::string_view name) const = 0;

  // Bind-or-abort: parses the body as JSON. On failure the answer's HTTP status becomes 400,
  // whatever status the handler writes afterwards, and the parser's message is returned. Bodies
  // over kMaxBodyBytes never reach the handler (413).
  virtual Result<nlohmann::json> BindJson() = 0;
  // Marks the answer as 400 for a body that parsed but does not fit its record.
  virtual void AbortWithBadRequest() = 0;

  // Reads a multipart/form-data body, spooling its files to a temporary file (never held whole
  // in memory). Fails when the request has no multipart body, it is malformed, larger than the
  // upload bound, or the disk cannot hold it; the error text says which. Calling it again returns
  // the same form.
  virtual awaitable<Result<MultipartForm>> Multipart() = 0;
  // Keeps the spool file of Multipart() (and its room in the spool budget) after the request
  // ends, for as long as the returned holder lives; null when nothing was spooled.
  virtual std::shared_ptr<const void> KeepUpload() = 0;

  // Answers. Json writes compact JSON with "application/json; charset=utf-8"; invalid UTF-8 in
  // strings is replaced, never thrown on.
  virtual void Json(int status, const nlohmann::json& body) = 0;
  virtual void Text(int status, std::string body, std::string contentType) = 0;
  virtual void Empty(int status) = 0;

  // Upgrades a GET request to a WebSocket. Refuses a foreign Origin with 403 and an invalid
  // handshake with 400 (the answer is then written and the error returned). After an upgrade,
  // answers written to the context are ignored.
  virtual awaitable<Result<std::shared_ptr<WsConnection>>> UpgradeWebSocket() = 0;
};

using Handler = std::function<awaitable<void>(Context&)>;

}  // namespace kestrium::http

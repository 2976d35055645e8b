// Client of the kr5 machines' HTTPS JSON API: token login, authenticated POST and GET.
//
// One client type, two profiles: the service profile (ServiceKr5: 3 s limits, credentials from
// the settings, read afresh at every login) and the controller profile (see
// controller/miner/kr5_controller.h: longer limits, the caller's credentials). A reply succeeds
// when the text form of its "code" is "200", whatever the HTTP status; a failure's error text is
// the text form of its "message". Nothing is kept between calls: a token lives for one operation.
//
// The coroutines refer to the client: keep it alive until they are done.
#pragma once

#include "common/result.h"
#include "common/settings.h"
#include "http/context.h"
#include "transport/transport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrium::service {

using boost::asio::awaitable;
using common::Result;

struct Kr5Profile {
  std::chrono::milliseconds postLimit;
  std::chrono::milliseconds getLimit;
  // The login credentials; none: the credential settings at the time of each login.
  std::optional<common::Credentials> credentials;
};

class Kr5Client {
 public:
  Kr5Client(transport::Transport& transport, Kr5Profile profile);

  // POSTs `body` (zero bytes when empty) as application/json with "Authorization: Bearer <token>"
  // and gives the reply's "data" (null when absent).
  awaitable<Result<nlohmann::json>> kr5Post(std::string apiURL, std::string token, std::string body) const;
  // The same as a GET, without body and Content-Type.
  awaitable<Result<nlohmann::json>> kr5Get(std::string apiURL, std::string token,
                                           transport::Connection connection = transport::Connection::kKeep) const;
  // Logs in at https://<address>/api/v1/auth/login and gives the access token. A refused login
  // gives the machine's own "message"; login data that is not an object gives
  // "wrong username or password".
  awaitable<Result<std::string>> auth(std::string address) const;

 private:
  friend class Kr5Session;
  awaitable<Result<nlohmann::json>> exchange(transport::Request request) const;

  transport::Transport* transport_;
  Kr5Profile profile_;
};

// https://<address><path>: where a kr5 machine serves `path` ("/api/v1/...", a query allowed).
std::string Kr5URL(std::string_view address, std::string_view path);

// One operation on one logged-in kr5 machine: its address and token, with the client's profile.
// Every request of the operation goes through it, by API path.
class Kr5Session {
 public:
  Kr5Session(Kr5Client client, std::string address, std::string token);

  // Logs in with the client's auth; its error unchanged when that fails.
  static awaitable<Result<Kr5Session>> Login(Kr5Client client, std::string address);

  // kr5Get and kr5Post of the client at Kr5URL(address, path) with the token.
  awaitable<Result<nlohmann::json>> Get(std::string_view path,
                                        transport::Connection connection = transport::Connection::kKeep) const;
  awaitable<Result<nlohmann::json>> Post(std::string_view path, std::string body) const;
  // POSTs `file` as the one part `fieldName` of a multipart body (streamed from its spool file),
  // within the profile's POST limit, and gives the whole reply as a JSON object, whatever its
  // "code"; its HTTP status is not looked at.
  awaitable<Result<nlohmann::json>> Upload(std::string_view pathAndQuery, std::string_view fieldName,
                                           http::UploadedFile file) const;

  const std::string& address() const { return address_; }

 private:
  Kr5Client client_;
  std::string address_;
  std::string token_;
};

// The service profile, for scans, batch commands and the pool change.
Kr5Client ServiceKr5(transport::Transport& transport);

// A kr5 request body laid out as the machines take it: { "name": "value", "other": "value" }
// (one blank after "{", after each colon and comma, and before "}"), every value a JSON string.
// In a coroutine, build it in a statement of its own: g++ 12 rejects a braced list inside a
// co_await expression ("array used as initializer").
std::string Kr5Body(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

}  // namespace kestrium::service

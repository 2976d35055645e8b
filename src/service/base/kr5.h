// SPDX-License-Identifier: Apache-2.0
// Client of the kr5 machines' HTTPS JSON API: token login, authenticated POST and GET.
//
// One client type, two profiles: the service profile (ServiceKr5: 3 s limits, the credential
// sets of the settings, read afresh at every login) and the controller profile (see
// controller/miner/kr5_controller.h: longer limits, the caller's credentials first). A login
// tries its pairs in the order of service/base/login_pairs.h. A reply succeeds when the text form
// of its "code" is "200", whatever the HTTP status; a failure's error text is the text form of its
// "message". A token lives for one operation; only the pair each machine took is remembered.
//
// The coroutines refer to the client: keep it alive until they are done.
#pragma once

#include "common/result.h"
#include "common/settings.h"
#include "common/uploaded_file.h"
#include "service/base/login_pairs.h"
#include "service/services.h"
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
  // The caller's own login pair, tried first; none for the service profile.
  std::optional<common::Credentials> credentials;
  // Whether logins go on to the credential sets (CurrentCredentialSets of the settings at the time
  // of each login).
  bool credentialSets = false;
};

class Kr5Client {
 public:
  // Requests go through the context's transport; logins use its settings and remembered pairs.
  Kr5Client(const Services& services, Kr5Profile profile);

  // POSTs `body` (zero bytes when empty) as application/json with "Authorization: Bearer <token>"
  // and gives the reply's "data" (null when absent).
  awaitable<Result<nlohmann::json>> kr5Post(std::string apiURL, std::string token, std::string body) const;
  // The same as a GET, without body and Content-Type.
  awaitable<Result<nlohmann::json>> kr5Get(std::string apiURL, std::string token,
                                           transport::Connection connection = transport::Connection::kKeep) const;
  // Logs in at https://<address>/api/v1/auth/login, trying the profile's pairs in turn, and gives
  // the access token. A refused login gives the machine's own "message"; login data that is not
  // an object gives "wrong username or password".
  awaitable<Result<std::string>> auth(std::string address) const;

 private:
  friend class Kr5Session;
  awaitable<Result<PairLogin>> logIn(std::string address, RefusedPairs& refused) const;
  // One login with one pair.
  awaitable<LoginAttempt> loginWith(std::string address, common::Credentials pair) const;
  // The reply decoded as one JSON object, whatever its "code".
  awaitable<Result<nlohmann::json>> decodedReply(transport::Request request) const;
  awaitable<Result<nlohmann::json>> exchange(transport::Request request) const;

  const Services* services_;
  Kr5Profile profile_;
};

// https://<address><path>: where a kr5 machine serves `path` ("/api/v1/...", a query allowed).
std::string Kr5URL(std::string_view address, std::string_view path);

// One operation on one logged-in kr5 machine: its address and token, with the client's profile.
// Every request of the operation goes through it, by API path.
class Kr5Session {
 public:
  Kr5Session(Kr5Client client, std::string address, std::string token, bool factoryPair);

  // Logs in as the client's auth does; its error unchanged when that fails. An operation that
  // logs in again after a failure on this computer passes its `refused` record each time.
  static awaitable<Result<Kr5Session>> Login(Kr5Client client, std::string address);
  static awaitable<Result<Kr5Session>> Login(Kr5Client client, std::string address, RefusedPairs& refused);

  // kr5Get and kr5Post of the client at Kr5URL(address, path) with the token.
  awaitable<Result<nlohmann::json>> Get(std::string_view path,
                                        transport::Connection connection = transport::Connection::kKeep) const;
  awaitable<Result<nlohmann::json>> Post(std::string_view path, std::string body) const;
  // POSTs `file` as the one part `fieldName` of a multipart body (streamed from its spool file),
  // within the profile's POST limit, and gives the whole reply as a JSON object, whatever its
  // "code"; its HTTP status is not looked at.
  awaitable<Result<nlohmann::json>> Upload(std::string_view pathAndQuery, std::string_view fieldName,
                                           common::UploadedFile file) const;

  const std::string& address() const { return address_; }
  // Whether the machine took the factory pair (common::DefaultCredentials, the pair the program
  // starts with).
  bool factoryPair() const { return factoryPair_; }

 private:
  Kr5Client client_;
  std::string address_;
  std::string token_;
  bool factoryPair_;
};

// The service profile, for scans, batch commands and the pool change.
Kr5Client ServiceKr5(const Services& services);

// A kr5 request body laid out as the machines take it: { "name": "value", "other": "value" }
// (one blank after "{", after each colon and comma, and before "}"), every value a JSON string.
// In a coroutine, build it in a statement of its own: g++ 12 rejects a braced list inside a
// co_await expression ("array used as initializer").
std::string Kr5Body(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

}  // namespace kestrium::service

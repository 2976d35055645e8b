// SPDX-License-Identifier: Apache-2.0
// Client of the krx machines: their plain-HTTP web interface (login with a session cookie, JSON
// pages, multipart form posts) and their SSH door, where shell commands run as root.
//
// Nothing is kept between operations: a logged-in client lives for one operation, and every SSH
// command has a connection of its own.
#pragma once

#include "common/result.h"
#include "service/services.h"
#include "transport/transport.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;
using common::Result;

// Field name -> its values, sent in list order.
using KrxForm = std::map<std::string, std::vector<std::string>>;

// POSTs "password=<password>" (form-urlencoded) to http://<ip>/index.php/app/login with a new
// cookie store, following redirects with their cookies. Gives the logged-in client when the final
// page contains the dashboard marker, else "auth failed"; the HTTP status is not looked at.
awaitable<Result<transport::CookieClient>> krxAuth(const Services& services, std::string password, std::string ip);

// GETs `apiURL` with "Cookie: ci_session=<session>" and no cookie store; the body must be one JSON
// object (null reads as {}).
awaitable<Result<nlohmann::json>> krxGet(const Services& services, std::string apiURL, std::string session);

// POSTs `formData` as multipart/form-data with the logged-in client. Any reply counts as success.
awaitable<Result<void>> krxPostMultipart(transport::CookieClient& authedClient, KrxForm formData, std::string apiURL);

// Runs one shell command as root over SSH on port 22 of `ip` (password: the SSH password
// setting, read at every call), on the context's SSH pool, and gives its standard output. Fails on
// a connection or authentication failure, a command that cannot start, breaks off, or exits with
// a status other than 0.
awaitable<Result<std::string>> krxSSH(const Services& services, std::string ip, std::string command);

// http://<address><path>: where a krx machine serves `path` ("/index.php/app/...").
std::string KrxURL(std::string_view address, std::string_view path);

// One operation on one logged-in krx machine: its address and its cookie store. Every request of
// the operation goes through it, by page path.
class KrxSession {
 public:
  // Logs in as krxAuth does; its error unchanged when that fails.
  static awaitable<Result<KrxSession>> Login(const Services& services, std::string password, std::string address);

  // krxPostMultipart at KrxURL(address, path).
  awaitable<Result<void>> PostMultipart(std::string_view path, KrxForm formData);

  const std::string& address() const { return address_; }

 private:
  KrxSession(transport::CookieClient client, std::string address);

  transport::CookieClient client_;
  std::string address_;
};

}  // namespace kestrium::service

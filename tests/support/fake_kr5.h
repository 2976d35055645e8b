// SPDX-License-Identifier: Apache-2.0
// A kr5 machine's web API for LocalServer: the login answers `loginReply` (status 200); every other
// request gets `reply` with `status`. Keeps every request it received.
#pragma once

#include "support/local_server.h"

#include <mutex>
#include <string>
#include <vector>

namespace kestrium::test {

struct FakeKr5 {
  std::string loginReply = R"({"code":200,"data":{"accessToken":"tok"}})";
  int status = 200;
  std::string reply = R"({"code":200,"data":{"ok":true}})";

  LocalServer::Serve Serve() {
    return [this](Connection& connection) {
      while (auto request = connection.ReadHttpRequest()) {
        {
          std::lock_guard lock(mutex_);
          received_.push_back(*request);
        }
        const bool login = request->target == "/api/v1/auth/login";
        connection.WriteHttpResponse(login ? 200 : status, {}, login ? loginReply : reply);
      }
    };
  }
  std::vector<ReceivedRequest> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  ReceivedRequest Last() {
    std::lock_guard lock(mutex_);
    return received_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
};

}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
// What an HTTP listener serves, without Beast: a site turns one request into one reply. The
// server (http_server.cpp) reads requests, asks the site, and writes replies; it keeps a reply
// (and whatever the reply holds) alive until it has been written.
#pragma once

#include "farm.h"
#include "reply_shape.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::farmsim {

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;  // after "?", not decoded
  std::string contentType;
  std::string cookie;
  std::string authorization;
  std::string host;
  std::string origin;
  std::string fetchSite;  // Sec-Fetch-Site
  std::string body;  // empty when the body streams to a BodySink
};

struct Response {
  unsigned status = 200;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // How the machine's faults bend the JSON object in `body` (plain for any other body).
  JsonShape shape;
  std::chrono::milliseconds delay{0};
  // The body goes out one byte at a time, this far apart.
  std::chrono::milliseconds drip{0};
  // Counts the request as running until the reply has been written.
  std::unique_ptr<Farm::Entered> running;
  // Runs once the reply has been written (or could not be).
  std::function<void()> afterWritten;
};

// Receives a request body piece by piece, then gives the reply.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Write(std::string_view piece) = 0;
  // Called once the whole body has arrived.
  virtual Response Finish() = 0;
  // How fast the body may arrive, in bytes per second; 0: as fast as it comes.
  virtual std::uint64_t BytesPerSecond() const { return 0; }
};

class Site {
 public:
  virtual ~Site() = default;
  virtual Response Handle(const Request& request) = 0;
  // A sink for requests whose body must not be held whole; null means "read it whole".
  virtual std::unique_ptr<BodySink> OpenStream(const Request& head) {
    (void)head;
    return nullptr;
  }
  // A silent machine accepts connections and never answers.
  virtual bool Silent() const { return false; }
  // An offline machine drops the connections it still has, without a reply.
  virtual bool Offline() const { return false; }
  virtual void TlsAccepted() {}
};

// A site of one machine of the farm.
class MachineSite : public Site {
 public:
  MachineSite(Farm& farm, std::size_t machine) : farm_(farm), machine_(machine) {}
  bool Silent() const override { return farm_.FaultsOf(machine_).silent; }
  bool Offline() const override {
    return farm_.With(machine_, [](const Machine& m) { return m.faults.offline || m.rebooting; });
  }

 protected:
  Farm& farm_;
  std::size_t machine_;
};

LastRequest LastRequestOf(const Request& request);

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// The one device HTTP(S) transport of the process: a libcurl multi handle driven by a thread of
// its own, awaited from coroutines. Every device request of both machine families goes through
// it, so they share one connection cache.
//
// Every request: its own total time limit, redirects followed only to the address (IP and port)
// the request went to (at most 10; a 301, 302 or 303 turns a POST into a GET without body), never
// a request to the program's own listening address, server certificates and host names not verified, old
// TLS versions and ciphers allowed (machine firmware offers nothing newer), no proxy (machines
// are on the local network), only http and https. A reply body larger than kReplyBodyLimit fails
// the request. Error texts name the method, the URL and the cause:
//   Post "https://127.1.0.7/api/v1/auth/login": connect: Connection refused
//   Get "http://127.1.0.9/index.php/app/stats": redirect to 127.0.0.1:38762 refused: ...
//
// Requests never retry and never log, and cannot be cancelled: their time limit bounds them. Create one Transport and hand it to whoever needs it; it
// must be destroyed before the io_contexts of the coroutines that await it (requests still
// running then end with an error).
#pragma once

#include "transport/curl_handles.h"
#include "transport/request.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestrium::transport {

using boost::asio::awaitable;

class Transport {
 public:
  Transport();
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends one request without a cookie store; resumes on the caller's executor with the reply
  // (whatever its HTTP status) or the error.
  awaitable<Result<Reply>> Send(Request request);

  // The address the program itself listens on. A machine's redirect can never reach it anyway
  // (redirects stay on the machine's own address), and no request is sent there directly either:
  // requests that reach it fail before a byte of the request goes out.
  void SetOwnAddress(const boost::asio::ip::tcp::endpoint& listening);

 private:
  friend class CookieClient;
  struct Transfer;

  awaitable<Result<Reply>> send(Request request, EasyHandle easy);
  void enqueue(std::unique_ptr<Transfer> transfer);
  void run();
  void start(std::unique_ptr<Transfer> transfer);
  void finish(CURL* easy, CURLcode code);

  MultiHandle multi_;  // touched by the curl thread only, apart from curl_multi_wakeup
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> queued_;  // guarded by mutex_
  bool stopping_ = false;                          // guarded by mutex_
  std::optional<boost::asio::ip::tcp::endpoint> ownAddress_;  // guarded by mutex_
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;  // curl thread only
  std::thread thread_;
};

// A client whose requests share one cookie store: cookies set by any reply, redirects included,
// go along on its later requests by the usual cookie rules. Used by one operation at a time and
// dropped with it.
class CookieClient {
 public:
  explicit CookieClient(Transport& transport);

  awaitable<Result<Reply>> Send(Request request);

 private:
  Transport* transport_;
  EasyHandle easy_;  // its cookie engine is the store
};

}  // namespace kestrium::transport

// SPDX-License-Identifier: Apache-2.0
// Clients that make a server answer into sockets nobody reads: each of `connections` sends one
// request over and over on its connection (pipelined, `timesEach` times in all) and reads nothing,
// with a small receive buffer. A connection the server closes is opened again until its requests
// are sent or `limit` passes; then the connections stay open, idle, until the flood is destroyed.
// Runs on a thread of its own; Linux only.
//
//   PipelineFlood flood(port, "GET / HTTP/1.1\r\n\r\n", 64, 10000, std::chrono::seconds(30));
//   while (!flood.Done()) EXPECT_EQ(HttpGet(url, {token}).status, 200);
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace kestrium::test {

class PipelineFlood {
 public:
  PipelineFlood(std::uint16_t port, std::string request, std::size_t connections, std::size_t timesEach,
                std::chrono::milliseconds limit);
  ~PipelineFlood();  // closes every connection and joins the thread
  PipelineFlood(const PipelineFlood&) = delete;
  PipelineFlood& operator=(const PipelineFlood&) = delete;

  // Every request sent, or the time limit passed.
  bool Done() const { return done_.load(); }
  std::size_t Connects() const { return connects_.load(); }
  std::size_t Sent() const { return sent_.load(); }

 private:
  void run(std::uint16_t port, std::size_t connections, std::size_t timesEach, std::chrono::milliseconds limit);

  std::string request_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> connects_{0};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

}  // namespace kestrium::test

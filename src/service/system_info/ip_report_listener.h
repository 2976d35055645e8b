// SPDX-License-Identifier: Apache-2.0
// The IP report listener and its store: machines whose IP-report button is pressed send a small
// JSON object to UDP 16007. The last report is kept whole, and every report since the page last
// asked to start afresh is kept in a short list, so that reports arriving between two polls are
// not lost. One listener belongs to the service context; controller/ipReport serves its routes.
#pragma once

#include "common/line_sink.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace kestrium::service {

using boost::asio::awaitable;

inline constexpr unsigned short kIPReportPort = 16007;
inline constexpr std::size_t kIPReportDatagramLimit = 1024;
// Reports kept since the last InitIPReport; beyond it the oldest goes.
inline constexpr std::size_t kIPReportsKept = 256;

class IPReportListener {
 public:
  // Binds `at` and starts the receive loop on `executor`; returns at once. A bind failure is kept
  // for InitIPReport and never retried. A failed receive writes a line on `lines`.
  void StartUDP(const boost::asio::any_io_executor& executor, common::LineSink& lines,
                const boost::asio::ip::udp::endpoint& at = {boost::asio::ip::address_v4::any(), kIPReportPort});
  // The bound address, once StartUDP succeeded (port 0 gets a real port).
  std::optional<boost::asio::ip::udp::endpoint> LocalEndpoint() const;

  // The last report (null when none) and why the listener is not running (empty when it is).
  std::shared_ptr<const nlohmann::json> ReceivedData() const;
  std::optional<std::string> UDPServerError() const;
  // Every report since the last InitIPReport, newest first: {"ip","mac","time","source"}, with
  // "ip" and "mac" as the report carries them (left out when it has none) and "source" the
  // sender's address without its port.
  nlohmann::json ReceivedReports() const;

  // Forgets the last report and the kept ones.
  void Forget();

  // Handles one datagram received from `source` (time: seconds since the epoch at receipt).
  void handleClient(std::span<const char> datagram, const boost::asio::ip::address& source, long long time);

 private:
  awaitable<void> start(std::shared_ptr<boost::asio::ip::udp::socket> socket, common::LineSink& lines);

  mutable std::mutex mutex_;
  std::shared_ptr<const nlohmann::json> receivedData_;
  std::deque<std::shared_ptr<const nlohmann::json>> receivedReports_;  // newest first
  std::optional<std::string> udpServerError_;
  std::optional<boost::asio::ip::udp::endpoint> localEndpoint_;
};

}  // namespace kestrium::service

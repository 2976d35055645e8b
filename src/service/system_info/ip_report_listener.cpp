// SPDX-License-Identifier: Apache-2.0
#include "service/system_info/ip_report_listener.h"

#include "common/json_text.h"
#include "platform/listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>

namespace kestrium::service {

namespace asio = boost::asio;
using asio::ip::udp;

void IPReportListener::StartUDP(const asio::any_io_executor& executor, common::LineSink& lines,
                                const udp::endpoint& at) {
  auto socket = std::make_shared<udp::socket>(executor);
  boost::system::error_code ec;
  socket->open(at.protocol(), ec);
  if (!ec) ec = platform::ReserveAddress(*socket);
  if (!ec) socket->bind(at, ec);
  std::lock_guard lock(mutex_);
  if (ec) {
    udpServerError_ = "listen udp " + at.address().to_string() + ":" + std::to_string(at.port()) + ": bind: " +
                      ec.message();
    return;
  }
  localEndpoint_ = socket->local_endpoint();
  asio::co_spawn(executor, start(std::move(socket), lines), asio::detached);
}

std::optional<udp::endpoint> IPReportListener::LocalEndpoint() const {
  std::lock_guard lock(mutex_);
  return localEndpoint_;
}

asio::awaitable<void> IPReportListener::start(std::shared_ptr<udp::socket> socket, common::LineSink& lines) {
  for (;;) {
    // One byte more than a report may hold, so that a longer datagram is seen and dropped
    // instead of being cut to a prefix that might still parse.
    std::array<char, kIPReportDatagramLimit + 1> buffer{};
    udp::endpoint sender;
    boost::system::error_code ec;
    const std::size_t received = co_await socket->async_receive_from(
        asio::buffer(buffer), sender, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    // Windows reports a datagram longer than the buffer; Linux cuts it to the buffer's length.
    if (ec == asio::error::message_size) continue;
    if (ec) {
      lines.Out("failed to read UDP msg because of  " + ec.message() + "\n");
      continue;
    }
    if (received > kIPReportDatagramLimit) continue;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    handleClient(std::span<const char>(buffer.data(), received), sender.address(), now);
  }
}

void IPReportListener::handleClient(std::span<const char> datagram, const asio::ip::address& source,
                                    long long time) {
  auto parsed = common::ParseJson(std::string_view(datagram.data(), datagram.size()));
  if (!parsed || !parsed->is_object()) return;
  (*parsed)["time"] = time;
  nlohmann::json entry = {{"source", source.to_string()}, {"time", time}};
  for (const char* member : {"ip", "mac"}) {
    if (auto it = parsed->find(member); it != parsed->end()) entry[member] = *it;
  }
  auto report = std::make_shared<const nlohmann::json>(std::move(*parsed));
  auto kept = std::make_shared<const nlohmann::json>(std::move(entry));
  std::lock_guard lock(mutex_);
  receivedData_ = std::move(report);
  receivedReports_.push_front(std::move(kept));
  if (receivedReports_.size() > kIPReportsKept) receivedReports_.pop_back();
}

std::shared_ptr<const nlohmann::json> IPReportListener::ReceivedData() const {
  std::lock_guard lock(mutex_);
  return receivedData_;
}

nlohmann::json IPReportListener::ReceivedReports() const {
  std::deque<std::shared_ptr<const nlohmann::json>> reports;
  {
    std::lock_guard lock(mutex_);
    reports = receivedReports_;
  }
  // Kept reports are never changed, so they are copied out after the lock is released.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& report : reports) list.push_back(*report);
  return list;
}

std::optional<std::string> IPReportListener::UDPServerError() const {
  std::lock_guard lock(mutex_);
  return udpServerError_;
}

void IPReportListener::Forget() {
  std::lock_guard lock(mutex_);
  receivedData_.reset();
  receivedReports_.clear();
}

}  // namespace kestrium::service

#include "cgminer/cgminer.h"

#include "cgminer/limits.h"
#include "common/json_text.h"
#include "common/no_throw.h"
#include "common/system_error.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <charconv>

namespace kestrium::cgminer {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using common::ErrorCode;
using common::MakeError;
using common::Result;

using common::kNoThrow;

Result<tcp::endpoint> parseServer(std::string_view server) {
  const auto colon = server.rfind(':');
  boost::system::error_code ec;
  unsigned short port = 0;
  if (colon != std::string_view::npos) {
    std::string host(server.substr(0, colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto address = asio::ip::make_address(host, ec);
    const auto digits = server.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (!ec && error == std::errc{} && end == digits.data() + digits.size()) return tcp::endpoint(address, port);
  }
  return MakeError(ErrorCode::kBadRequest, "dial tcp " + std::string(server) + ": not an address and port");
}

// Writes the request once and reads up to the first NUL. A failed write shows up as a failed read.
asio::awaitable<Result<std::string>> exchange(tcp::socket& socket, const std::string& request, const std::string& server) {
  co_await asio::async_write(socket, asio::buffer(request), kNoThrow);
  std::string received;
  const auto [ec, length] =
      co_await asio::async_read_until(socket, asio::dynamic_buffer(received, kReplyLimit + 1), '\0', kNoThrow);
  if (ec == asio::error::not_found) {
    co_return MakeError(ErrorCode::kTooLarge, "read tcp " + server + ": no NUL within the first " + std::to_string(kReplyLimit) +
                        " bytes of the reply");
  }
  if (ec) co_return MakeError(common::CodeOf(ec), "read tcp " + server + ": " + ec.message());
  received.resize(length - 1);
  co_return Result<std::string>(boost::system::in_place_value, std::move(received));
}

}  // namespace

std::string CommandRequest(std::string_view command, std::string_view argument) {
  nlohmann::json request = {{"command", command}};
  if (!argument.empty()) request["parameter"] = argument;
  return common::Dump(request);  // members sorted: "command" comes first
}

CGMiner New(std::string_view host, int port) { return CGMiner{std::string(host) + ":" + std::to_string(port)}; }

asio::awaitable<Result<std::string>> CGMiner::RunCommand(std::string command, std::string argument) const {
  const std::string address = server;  // the coroutine may outlive *this
  const auto endpoint = parseServer(address);
  if (!endpoint) co_return endpoint.error();

  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  asio::steady_timer timer(executor);

  timer.expires_after(kConnectLimit);
  const auto connected = co_await (socket.async_connect(*endpoint, kNoThrow) || timer.async_wait(kNoThrow));
  if (connected.index() == 1) co_return MakeError(ErrorCode::kTimedOut, "dial tcp " + address + ": i/o timeout");
  if (const auto [ec] = std::get<0>(connected); ec) {
    co_return MakeError(common::CodeOf(ec), "dial tcp " + address + ": " + ec.message());
  }

  const std::string request = CommandRequest(command, argument);
  timer.expires_after(kExchangeLimit);
  auto exchanged = co_await (exchange(socket, request, address) || timer.async_wait(kNoThrow));
  if (exchanged.index() == 1) co_return MakeError(ErrorCode::kTimedOut, "read tcp " + address + ": i/o timeout");
  co_return std::move(std::get<0>(exchanged));
}

}  // namespace kestrium::cgminer

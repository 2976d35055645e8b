// SPDX-License-Identifier: Apache-2.0
#include "cgminer/cgminer.h"

#include "cgminer/limits.h"
#include "common/json_text.h"
#include "common/no_throw.h"
#include "common/system_error.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <charconv>
#include <optional>

namespace kestrium::cgminer {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using common::ErrorCode;
using common::MakeError;
using common::Result;

using common::kNoThrow;

// A connection that could not be made, or that failed before a reply came: a failure on this
// computer keeps its code; any other cause means the machine was not reached.
ErrorCode notReached(const boost::system::error_code& ec) {
  const ErrorCode code = common::CodeOf(ec);
  return code == ErrorCode::kOther ? ErrorCode::kRefused : code;
}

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

// Where a reply ends, followed as its bytes arrive: at the first NUL, or at a line end after a
// JSON value has begun and is complete (outside strings, nothing left open).
class ReplyEnd {
 public:
  // Takes the next bytes; gives the reply's length (all bytes taken before its end) once it is known.
  std::optional<std::size_t> Take(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\0') return taken_;
      const bool outside = cursor_.Outside(c);
      if (outside && c == '\n' && begun_ && cursor_.Depth() == 0) return taken_;
      begun_ = begun_ || (c != ' ' && c != '\t' && c != '\r' && c != '\n');
      ++taken_;
    }
    return std::nullopt;
  }
  // The bytes so far stop inside a JSON value: a reply cut short.
  bool InsideValue() const { return cursor_.InString() || cursor_.Depth() > 0; }

 private:
  common::JsonCursor cursor_;
  bool begun_ = false;
  std::size_t taken_ = 0;
};

// Writes the request once and reads until the reply ends (see ReplyEnd) or the machine closes the
// connection. A failed write shows up as a failed read.
asio::awaitable<Result<std::string>> exchange(tcp::socket& socket, const std::string& request, const std::string& server) {
  co_await asio::async_write(socket, asio::buffer(request), kNoThrow);
  std::string received;
  ReplyEnd end;
  std::array<char, 4096> piece;
  for (;;) {
    const auto [ec, length] = co_await socket.async_read_some(asio::buffer(piece), kNoThrow);
    const std::string_view bytes(piece.data(), length);
    const std::size_t before = received.size();
    const std::optional<std::size_t> replyLength = end.Take(bytes);
    received.append(bytes.substr(0, replyLength ? *replyLength - before : bytes.size()));
    if (received.size() > kReplyLimit) {
      co_return MakeError(ErrorCode::kTooLarge, "read tcp " + server + ": no NUL within the first " +
                                                    std::to_string(kReplyLimit) + " bytes of the reply");
    }
    if (replyLength) co_return Result<std::string>(boost::system::in_place_value, std::move(received));
    if (!ec) continue;
    const std::string failure = "read tcp " + server + ": " + ec.message();
    // The machine closed: the reply is what came, unless nothing did or it stops inside a value.
    if (received.empty()) {
      co_return MakeError(ec == asio::error::eof ? ErrorCode::kEmptyReply : notReached(ec), failure);
    }
    if (end.InsideValue()) co_return MakeError(ErrorCode::kCutShort, failure);
    co_return Result<std::string>(boost::system::in_place_value, std::move(received));
  }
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
    co_return MakeError(notReached(ec), "dial tcp " + address + ": " + ec.message());
  }

  // JSON allows white space after the value; servers that read lines wait for the line end.
  const std::string request = CommandRequest(command, argument) + "\n";
  timer.expires_after(kExchangeLimit);
  auto exchanged = co_await (exchange(socket, request, address) || timer.async_wait(kNoThrow));
  if (exchanged.index() == 1) co_return MakeError(ErrorCode::kTimedOut, "read tcp " + address + ": i/o timeout");
  co_return std::move(std::get<0>(exchanged));
}

}  // namespace kestrium::cgminer

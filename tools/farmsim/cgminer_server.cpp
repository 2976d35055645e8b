// SPDX-License-Identifier: Apache-2.0
#include "cgminer_server.h"

#include "cgminer_replies.h"
#include "connection.h"
#include "limits.h"
#include "reply_shape.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

namespace kestrium::farmsim {

namespace {

using asio::ip::tcp;

// The request is whole once its braces balance; for a machine that reads lines, once a line end
// follows too.
bool requestWhole(const std::string& request, bool line) {
  const auto end = JsonObjectEnd(request);
  return end && (!line || request.find('\n', *end) != std::string::npos);
}

// Reads until the request is whole, the client stops sending, or the size cap.
asio::awaitable<void> readRequest(tcp::socket& socket, std::string& request, bool line) {
  std::array<char, 4096> piece;
  while (request.size() < kMaxCgminerRequest && !requestWhole(request, line)) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
    request.append(piece.data(), n);
    if (ec) co_return;
  }
}

// The reply as the machine's dialect writes it and its faults shape it: bent, wrapped in an
// array, with the dialect's end (no NUL with cgminerNoNul).
Shaped shapedReply(nlohmann::ordered_json reply, const std::string& command, const Faults& faults) {
  const DialectFraming framing = Framing(faults.dialect, command);
  Shaped shaped;
  if (!framing.emptyReply) {
    shaped = ShapeJsonObject(DialectText(faults.dialect, command, std::move(reply)), CgminerShape(faults));
    if (faults.cgminerArray) {
      shaped.pieces.insert(shaped.pieces.begin(), Piece{"["});
      shaped.pieces.push_back(Piece{"]"});
    }
  }
  if (!faults.cgminerNoNul) shaped.pieces.push_back(Piece{framing.end});
  return shaped;
}

asio::awaitable<void> writeReply(tcp::socket& socket, const Shaped& reply, std::chrono::milliseconds drip) {
  co_await WriteShaped(socket, reply, drip);
}

}  // namespace

asio::awaitable<void> ServeCgminer(tcp::socket socket, Farm& farm, std::size_t machine) {
  const Dialect dialect = farm.With(machine, [](Machine& m) { return m.faults.dialect; });
  std::string request;
  if (!co_await WithinLimit(readRequest(socket, request, Framing(dialect, "").requestLine), kReadLimit)) co_return;
  if (auto end = JsonObjectEnd(request)) request.resize(*end);

  const std::string command = CgminerCommand(request);
  auto [faults, reply] = farm.With(machine, [&](Machine& m) {
    Record(m, command.empty() ? "cgminer" : "cgminer " + command, LastRequest::Bytes(request));
    return std::pair(m.faults, CgminerReply(m, command, std::time(nullptr)));
  });
  co_await Pause(std::chrono::milliseconds(faults.slowMs));
  // A failing command drops the connection without a word.
  if (faults.summaryFails && command == "summary") co_return;

  const Shaped shaped = shapedReply(std::move(reply), command, faults);
  co_await WithinLimit(writeReply(socket, shaped, std::chrono::milliseconds(faults.dripMs)), kWriteLimit);
  if (Framing(faults.dialect, command).holdOpen) co_await HoldSilently(socket);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace kestrium::farmsim

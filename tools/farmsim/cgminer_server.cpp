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

// Reads until the request's braces balance, the client stops sending, or the size cap.
asio::awaitable<void> readRequest(tcp::socket& socket, std::string& request) {
  std::array<char, 4096> piece;
  while (request.size() < kMaxCgminerRequest && !JsonObjectEnd(request)) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
    request.append(piece.data(), n);
    if (ec) co_return;
  }
}

// The reply as the machine's faults shape it: bent, wrapped in an array, without its NUL.
Shaped shapedReply(const nlohmann::ordered_json& reply, const Faults& faults) {
  const std::string text = reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  Shaped shaped = ShapeJsonObject(text, CgminerShape(faults));
  if (faults.cgminerArray) {
    shaped.pieces.insert(shaped.pieces.begin(), Piece{"["});
    shaped.pieces.push_back(Piece{"]"});
  }
  if (!faults.cgminerNoNul) shaped.pieces.push_back(Piece{std::string(1, '\0')});
  return shaped;
}

asio::awaitable<void> writeReply(tcp::socket& socket, const Shaped& reply, std::chrono::milliseconds drip) {
  co_await WriteShaped(socket, reply, drip);
}

}  // namespace

asio::awaitable<void> ServeCgminer(tcp::socket socket, Farm& farm, std::size_t machine) {
  std::string request;
  if (!co_await WithinLimit(readRequest(socket, request), kReadLimit)) co_return;
  if (auto end = JsonObjectEnd(request)) request.resize(*end);

  const std::string command = CgminerCommand(request);
  auto [faults, reply] = farm.With(machine, [&](Machine& m) {
    Record(m, command.empty() ? "cgminer" : "cgminer " + command, LastRequest::Bytes(request));
    return std::pair(m.faults, CgminerReply(m, command, std::time(nullptr)));
  });
  co_await Pause(std::chrono::milliseconds(faults.slowMs));
  // A failing command drops the connection without a word.
  if (faults.summaryFails && command == "summary") co_return;

  const Shaped shaped = shapedReply(reply, faults);
  co_await WithinLimit(writeReply(socket, shaped, std::chrono::milliseconds(faults.dripMs)), kWriteLimit);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace kestrium::farmsim

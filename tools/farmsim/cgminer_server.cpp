#include "cgminer_server.h"

#include "cgminer_replies.h"
#include "connection.h"
#include "limits.h"
#include "padding.h"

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

// The reply as the machine's faults shape it: wrapped in an array, grown huge, without its NUL.
Padded shapedReply(const nlohmann::ordered_json& reply, const Faults& faults) {
  const std::string text = reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  Padded padded = faults.hugeCgminer ? PadJsonObject(text, kHugeCgminerReply) : Padded{text, 0, ""};
  if (faults.cgminerArray) {
    padded.head = "[" + padded.head;
    padded.tail += "]";
  }
  if (!faults.cgminerNoNul) padded.tail.push_back('\0');
  return padded;
}

asio::awaitable<void> writeReply(tcp::socket& socket, const Padded& reply) {
  co_await WritePadded(socket, reply);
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

  const Padded shaped = shapedReply(reply, faults);
  co_await WithinLimit(writeReply(socket, shaped), kWriteLimit);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace kestrium::farmsim

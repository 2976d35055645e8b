// The "huge reply" fault: a JSON object grown past a size by a leading "padding" member, written
// in pieces so that no copy of the whole reply is ever made.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrium::farmsim {

struct Padded {
  std::string head;
  std::size_t fill = 0;  // bytes of FillerChunk() between head and tail
  std::string tail;
  std::size_t Size() const { return head.size() + fill + tail.size(); }
};

// `object` must be the text of a JSON object; the result is at least `atLeast` bytes long.
Padded PadJsonObject(std::string_view object, std::size_t atLeast);

// A run of filler bytes to write the fill from, kStreamChunk long.
std::string_view FillerChunk();

// Writes head, fill and tail; the first error ends the write.
template <class Stream>
boost::asio::awaitable<boost::system::error_code> WritePadded(Stream& stream, const Padded& padded) {
  namespace asio = boost::asio;
  auto write = [&](std::string_view piece) {
    return asio::async_write(stream, asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
  };
  if (auto [ec, n] = co_await write(padded.head); ec) co_return ec;
  for (std::size_t left = padded.fill; left > 0;) {
    const std::string_view piece = FillerChunk().substr(0, std::min(left, FillerChunk().size()));
    if (auto [ec, n] = co_await write(piece); ec) co_return ec;
    left -= piece.size();
  }
  auto [ec, n] = co_await write(padded.tail);
  co_return ec;
}

}  // namespace kestrium::farmsim

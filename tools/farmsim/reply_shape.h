// SPDX-License-Identifier: Apache-2.0
// How a machine's faults bend its JSON replies (web and cgminer alike): grown huge or big and
// flat, nested deep, with invalid UTF-8 or huge numbers. A shaped reply is a list of pieces, each
// written a number of times, so that no copy of a big reply is ever made; it can be written
// dripping, one byte at a time.
#pragma once

#include "connection.h"
#include "limits.h"
#include "machine.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::farmsim {

struct JsonShape {
  std::size_t padTo = 0;   // a "padding" text member (after "flat") makes the reply at least this long
  std::size_t flatTo = 0;  // a leading "flat" array of zeros makes the reply at least this long
  bool deep = false;       // a leading "deep" member nested kDeepNesting arrays deep
  bool invalidUtf8 = false;
  bool hugeNumbers = false;
  bool Plain() const { return padTo == 0 && flatTo == 0 && !deep && !invalidUtf8 && !hugeNumbers; }
};

// The shape of a machine's web JSON replies and of its cgminer replies.
JsonShape WebShape(const Faults& faults);
JsonShape CgminerShape(const Faults& faults);

struct Piece {
  std::string text;
  std::size_t repeat = 1;
};

struct Shaped {
  std::vector<Piece> pieces;
  std::size_t Size() const;
};

// `object` must be the text of a JSON object unless the shape is plain (then it is kept as it is);
// the hostile members come first.
Shaped ShapeJsonObject(std::string_view object, const JsonShape& shape);

// Writes every piece; with `drip`, one byte at a time, `drip` apart. The first error ends the write.
template <class Stream>
boost::asio::awaitable<boost::system::error_code> WriteShaped(Stream& stream, const Shaped& shaped,
                                                              std::chrono::milliseconds drip) {
  namespace asio = boost::asio;
  auto write = [&](std::string_view bytes) {
    return asio::async_write(stream, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  };
  for (const Piece& piece : shaped.pieces) {
    if (piece.text.empty()) continue;
    if (drip.count() > 0) {
      for (std::size_t n = 0; n < piece.repeat; ++n) {
        for (const char& byte : piece.text) {
          if (auto [ec, written] = co_await write(std::string_view(&byte, 1)); ec) co_return ec;
          co_await Pause(drip);
        }
      }
      continue;
    }
    // Repeated text goes out in runs of about kStreamChunk bytes.
    const std::size_t perRun = std::max<std::size_t>(1, kStreamChunk / piece.text.size());
    std::string run;
    for (std::size_t k = 0; k < std::min(perRun, piece.repeat); ++k) run += piece.text;
    for (std::size_t left = piece.repeat; left > 0;) {
      const std::size_t now = std::min(left, perRun);
      if (auto [ec, written] = co_await write(std::string_view(run).substr(0, now * piece.text.size())); ec) {
        co_return ec;
      }
      left -= now;
    }
  }
  co_return boost::system::error_code{};
}

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// Time limits and closing for the streams the server speaks over. A TCP stream carries its own
// timer; an in-memory stream (as the fuzz harness uses) has none and runs without limits.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include <chrono>

namespace kestrium::http {

// Every operation on the stream from now on fails with a timeout once `limit` has passed.
template <class Stream>
void ExpireAfter(Stream& stream, std::chrono::steady_clock::duration limit) {
  auto& lowest = boost::beast::get_lowest_layer(stream);
  if constexpr (requires { lowest.expires_after(limit); }) lowest.expires_after(limit);
}

template <class Stream>
void ExpireNever(Stream& stream) {
  auto& lowest = boost::beast::get_lowest_layer(stream);
  if constexpr (requires { lowest.expires_never(); }) lowest.expires_never();
}

// Stops sending; what the peer still sends can be read.
template <class Stream>
void ShutdownSend(Stream& stream) {
  auto& lowest = boost::beast::get_lowest_layer(stream);
  if constexpr (requires { lowest.socket(); }) {
    boost::system::error_code ignored;
    lowest.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  } else {
    lowest.close();
  }
}

// Drops the connection; pending operations fail.
template <class Stream>
void CloseStream(Stream& stream) {
  auto& lowest = boost::beast::get_lowest_layer(stream);
  if constexpr (requires { lowest.socket(); }) {
    boost::system::error_code ignored;
    auto& socket = lowest.socket();
    if (!socket.is_open()) return;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    lowest.close();
  } else {
    lowest.close();
  }
}

}  // namespace kestrium::http

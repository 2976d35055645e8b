// SPDX-License-Identifier: Apache-2.0
// Runs one coroutine to its end on an io_context of the calling thread and gives its result.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <utility>

namespace kestrium::test {

template <class T>
T RunCoroutine(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> result;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      boost::asio::detached);
  io.run();
  return std::move(*result);
}

}  // namespace kestrium::test

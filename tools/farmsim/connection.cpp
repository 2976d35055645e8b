// SPDX-License-Identifier: Apache-2.0
#include "connection.h"

#include "limits.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <iostream>

namespace kestrium::farmsim {

namespace {

using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

// Helpers for running connection coroutines: start one detached, delay it, or race it against a
// timer. HoldSilently is built from two of the parts here, running the discarding read loop under
// WithinLimit, so it ends when the peer closes, the read fails or the limit passes.
asio::awaitable<void> discardUntilClosed(asio::ip::tcp::socket& socket) {
  std::array<char, 4096> sink;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), asio::as_tuple(use_awaitable));
    if (ec) co_return;
  }
}

}  // namespace

void Spawn(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  asio::co_spawn(executor, std::move(task), [](std::exception_ptr failure) {
    if (!failure) return;
    try {
      // An exception_ptr gives no access to its message, so it is rethrown here to be caught by
      // type.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::cerr << "kestrium-farmsim: connection failed: " << e.what() << std::endl;
    }
  });
}

asio::awaitable<void> Pause(std::chrono::milliseconds duration) {
  // A delay of zero returns without setting a timer.
  if (duration.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::as_tuple(use_awaitable));
}

asio::awaitable<bool> WithinLimit(asio::awaitable<void> task, std::chrono::steady_clock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // The || operator cancels the side that loses and waits for it to end; index 0 is the task, 1
  // the timer.
  auto outcome = co_await (std::move(task) || timer.async_wait(asio::as_tuple(use_awaitable)));
  co_return outcome.index() == 0;
}

asio::awaitable<void> HoldSilently(asio::ip::tcp::socket& socket) {
  co_await WithinLimit(discardUntilClosed(socket), kSilentHoldLimit);
}

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// The one bounded fan-out of the program: many tasks as coroutines of their own on the caller's
// executor, at most `width` of them at once. A scan's group runs all its addresses at once (width
// = the group's size); a batch command runs its machines in a window of kBatchWindow.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <exception>
#include <functional>

namespace kestrium::service {

using FanOutTask = std::function<boost::asio::awaitable<void>(std::size_t index)>;
using FanOutFailure = std::function<void(std::exception_ptr failure)>;

// Runs `task(i)` for every i in [0, count), starting them in index order as places come free,
// and returns once every task has ended (at once for no task). A task that throws (a bug) hands
// its exception to `failed`, before its place is free; the others go on. `task` and `failed` are
// kept until the last task has ended, even when that is after the caller has gone.
boost::asio::awaitable<void> FanOut(std::size_t count, std::size_t width, FanOutTask task, FanOutFailure failed);

}  // namespace kestrium::service

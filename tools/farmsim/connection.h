// SPDX-License-Identifier: Apache-2.0
// Small pieces every listener shares: starting a connection's coroutine so that a failure is
// reported and never ends the process, holding a connection without answering (the "silent"
// fault), and racing an operation against a time limit.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace kestrium::farmsim {

namespace asio = boost::asio;

// Runs `task` detached; an exception it throws becomes a line on stderr.
void Spawn(const asio::any_io_executor& executor, asio::awaitable<void> task);

// Reads and drops whatever the peer sends until it closes or kSilentHoldLimit passes.
asio::awaitable<void> HoldSilently(asio::ip::tcp::socket& socket);

asio::awaitable<void> Pause(std::chrono::milliseconds duration);

// True when `task` finished in time; otherwise it is cancelled and false is returned.
asio::awaitable<bool> WithinLimit(asio::awaitable<void> task, std::chrono::steady_clock::duration limit);

}  // namespace kestrium::farmsim

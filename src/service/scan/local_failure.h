// SPDX-License-Identifier: Apache-2.0
// Failures of a probe that come from this computer, not from the address probed: no file
// descriptor, no buffer space, no memory, no local port. Such an outcome says nothing about the
// address, so a scan tries again (or waits for room) instead of reporting the address empty.
#pragma once

#include "common/no_throw.h"
#include "common/result.h"
#include "service/scan/limits.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>

namespace kestrium::service {

bool IsLocalFailure(const boost::system::error_code& ec);
// The device clients give such failures the code kLocalResource.
bool IsLocalFailure(const common::Error& error);

// Runs `attempt`, and again kLocalRetryPause later while it fails for a local reason, for at most
// kLocalRetryLimit; gives the last outcome.
template <class T>
boost::asio::awaitable<common::Result<T>> RetryLocal(std::function<boost::asio::awaitable<common::Result<T>>()> attempt) {
  const auto giveUp = std::chrono::steady_clock::now() + kLocalRetryLimit;
  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
  for (;;) {
    common::Result<T> outcome = co_await attempt();
    if (outcome || !IsLocalFailure(outcome.error()) || std::chrono::steady_clock::now() >= giveUp) co_return outcome;
    pause.expires_after(kLocalRetryPause);
    co_await pause.async_wait(common::kNoThrow);
  }
}

}  // namespace kestrium::service

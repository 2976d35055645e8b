// SPDX-License-Identifier: Apache-2.0
// Threads for blocking library calls (libssh), awaited from coroutines: the call runs on a pool
// thread and the awaiting coroutine resumes on its own executor with the call's result.
#pragma once

#include "transport/completion.h"
#include "transport/limits.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrium::transport {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads = kBlockingPoolThreads) : pool_(threads) {}
  // Waits for the calls that are running; calls not yet started are dropped.
  ~BlockingPool() {
    pool_.stop();
    pool_.join();
  }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `call` (which must bound its own waiting) on a pool thread.
  template <class Call>
  boost::asio::awaitable<std::invoke_result_t<Call&>> Run(Call call) {
    using T = std::invoke_result_t<Call&>;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
        [this](auto handler, Call call) {
          boost::asio::post(pool_, [call = std::move(call), done = Completion<T>(std::move(handler))]() mutable {
            done(call());
          });
        },
        boost::asio::use_awaitable, std::move(call));
  }

 private:
  boost::asio::thread_pool pool_;
};

// A BlockingPool whose threads start at the first Get(): a program that never needs them runs none.
class LazyBlockingPool {
 public:
  explicit LazyBlockingPool(std::size_t threads) : threads_(threads) {}
  LazyBlockingPool(const LazyBlockingPool&) = delete;
  LazyBlockingPool& operator=(const LazyBlockingPool&) = delete;

  // Safe from any thread.
  BlockingPool& Get() {
    std::call_once(started_, [this] { pool_.emplace(threads_); });
    return *pool_;
  }

 private:
  std::size_t threads_;
  std::once_flag started_;
  std::optional<BlockingPool> pool_;
};

}  // namespace kestrium::transport

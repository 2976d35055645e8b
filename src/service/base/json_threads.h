// SPDX-License-Identifier: Apache-2.0
// The JSON threads (the service context's jsonThreads, kJsonThreads of them): for JSON work too
// big for the network thread, decoding large machine replies and writing scan messages. They run
// below the network thread's priority, so a processor busy with such work still serves the API at
// once; jobs beyond kJsonThreads wait their turn, which also bounds the memory that such work
// takes at one moment.
#pragma once

#include "platform/platform.h"
#include "transport/blocking_pool.h"

#include <boost/asio/awaitable.hpp>

#include <type_traits>
#include <utility>

namespace kestrium::service {

// Runs `call` on one of `threads` and resumes the caller on its own executor with the result.
template <class Call>
boost::asio::awaitable<std::invoke_result_t<Call&>> OnJsonThread(transport::BlockingPool& threads, Call call) {
  return threads.Run([call = std::move(call)]() mutable {
    platform::LowerThreadPriority();
    return call();
  });
}

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// Hands a result computed on another thread (the curl thread, a blocking-pool thread) back to the
// coroutine that awaits it, on that coroutine's own executor.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <utility>

namespace kestrium::transport {

template <class T>
class Completion {
 public:
  // Keeps the awaiting side's executor busy (its io_context does not run out of work) until the
  // result is delivered.
  template <class Handler>
  explicit Completion(Handler handler)
      : executor_(boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                      boost::asio::execution::outstanding_work.tracked)),
        handler_(std::move(handler)) {}

  // Delivers the result; call once, from any thread.
  void operator()(T value) {
    boost::asio::post(executor_, [handler = std::move(handler_), value = std::move(value)]() mutable {
      std::move(handler)(std::move(value));
    });
  }

 private:
  boost::asio::any_io_executor executor_;
  boost::asio::any_completion_handler<void(T)> handler_;
};

}  // namespace kestrium::transport

// SPDX-License-Identifier: Apache-2.0
// A counting semaphore for coroutines: at most `count` places are taken at once, and taking one
// waits while all are. Safe from any thread; a waiting coroutine resumes on its own executor.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>

namespace kestrium::service {

class Places {
 public:
  Places(const boost::asio::any_io_executor& executor, std::size_t count);
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;

  // Holds one place until it ends. The Places must outlive it.
  class Place {
   public:
    explicit Place(Places* places) : places_(places) {}
    Place(Place&& other) noexcept : places_(other.places_) { other.places_ = nullptr; }
    Place& operator=(Place&&) = delete;
    ~Place() {
      if (places_) places_->giveBack();
    }

   private:
    Places* places_;
  };

  boost::asio::awaitable<Place> Take();
  std::size_t Count() const { return count_; }

 private:
  void giveBack();

  // A taken place is a value in the channel's buffer: sending waits while the buffer is full,
  // and receiving makes room.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
  std::size_t count_;
};

}  // namespace kestrium::service

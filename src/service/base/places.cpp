// SPDX-License-Identifier: Apache-2.0
#include "service/base/places.h"

#include <boost/asio/use_awaitable.hpp>

namespace kestrium::service {

// Counts places with a channel: Take sends before it builds the Place, so a Place stands for a
// value already sent, and giveBack, called from its destructor, receives without waiting.
Places::Places(const boost::asio::any_io_executor& executor, std::size_t count)
    : channel_(executor, count), count_(count) {}

boost::asio::awaitable<Places::Place> Places::Take() {
  co_await channel_.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
  co_return Place(this);
}

void Places::giveBack() { channel_.try_receive([](boost::system::error_code) {}); }

}  // namespace kestrium::service

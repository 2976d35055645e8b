// SPDX-License-Identifier: Apache-2.0
#include "service/base/fan_out.h"

#include "service/base/places.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kestrium::service {
namespace {

// What the tasks of one fan-out share. Held by every task, so that a task that outlives the call
// (its io_context torn down midway) still finds it.
struct Fan {
  Fan(const boost::asio::any_io_executor& executor, std::size_t width, FanOutTask task, FanOutFailure failed)
      : places(executor, width), task(std::move(task)), failed(std::move(failed)) {}

  Places places;
  FanOutTask task;
  FanOutFailure failed;
};

boost::asio::awaitable<void> runOne(std::shared_ptr<Fan> fan, Places::Place place, std::size_t index) {
  // Given back only after the failure is handed over, whatever the order in which parameters go.
  const Places::Place held = std::move(place);
  try {
    co_await fan->task(index);
  } catch (...) {
    fan->failed(std::current_exception());
  }
}

}  // namespace

boost::asio::awaitable<void> FanOut(std::size_t count, std::size_t width, FanOutTask task, FanOutFailure failed) {
  if (count == 0) co_return;
  const auto executor = co_await boost::asio::this_coro::executor;
  const std::size_t places = std::clamp<std::size_t>(width, 1, count);
  auto fan = std::make_shared<Fan>(executor, places, std::move(task), std::move(failed));
  for (std::size_t i = 0; i < count; ++i) {
    Places::Place place = co_await fan->places.Take();
    boost::asio::co_spawn(executor, runOne(fan, std::move(place), i), boost::asio::detached);
  }
  // Holding every place means no task is left running.
  std::vector<Places::Place> all;
  all.reserve(places);
  for (std::size_t i = 0; i < places; ++i) all.push_back(co_await fan->places.Take());
}

}  // namespace kestrium::service

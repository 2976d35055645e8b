// SPDX-License-Identifier: Apache-2.0
#include "http/spool_budget.h"

#include "common/no_throw.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <utility>

namespace kestrium::http {

// Hands out disk room from a fixed total, first come, first served. Reserve takes room at once
// when nobody is queued and the bytes fit; otherwise it joins the queue and sleeps on a timer that
// does not expire by itself. Destroying a Reservation gives its bytes back and cancels the first
// waiter's timer, which resumes that coroutine to look again. Each Reservation shares ownership of
// the state, so it may outlive the SpoolBudget.
struct SpoolBudget::State {
  struct Waiter {
    std::uint64_t bytes;
    boost::asio::steady_timer* wake;
  };
  std::uint64_t total = 0;
  std::uint64_t reserved = 0;
  std::list<Waiter> waiters;  // in arrival order

  // The subtraction cannot wrap: Reserve makes a reservation only after this has held, so reserved
  // stays at or below total.
  bool fits(std::uint64_t bytes) const { return bytes <= total - reserved; }
  // The first waiter goes on when its reservation fits; the others stay behind it.
  void wakeFirst() {
    if (!waiters.empty() && fits(waiters.front().bytes)) waiters.front().wake->cancel();
  }
};

SpoolBudget::Reservation::Reservation(std::shared_ptr<State> state, std::uint64_t bytes)
    : state_(std::move(state)), bytes_(bytes) {
  state_->reserved += bytes_;
}

SpoolBudget::Reservation::Reservation(Reservation&& other) noexcept
    : state_(std::move(other.state_)), bytes_(std::exchange(other.bytes_, 0)) {}

SpoolBudget::Reservation::~Reservation() {
  // A moved-from reservation has no state, so the bytes are given back once, by the last holder.
  if (!state_) return;
  state_->reserved -= bytes_;
  state_->wakeFirst();
}

SpoolBudget::SpoolBudget(std::uint64_t bytes) : state_(std::make_shared<State>()) {
  state_->total = bytes;
}

std::uint64_t SpoolBudget::Reserved() const { return state_->reserved; }

boost::asio::awaitable<common::Result<SpoolBudget::Reservation>> SpoolBudget::Reserve(std::uint64_t bytes) const {
  if (bytes > state_->total) {
    co_return common::MakeError("the upload of " + std::to_string(bytes) +
                                " bytes is larger than the spool budget of " +
                                std::to_string(state_->total) + " bytes");
  }
  const std::shared_ptr<State> state = state_;
  // With a total of 100 and 70 reserved, 40 must wait, and a later 10 queues behind it although 30
  // are free. Otherwise small uploads could keep overtaking a large one.
  if (state->waiters.empty() && state->fits(bytes)) co_return Reservation(state, bytes);

  boost::asio::steady_timer wake(co_await boost::asio::this_coro::executor,
                                 boost::asio::steady_timer::time_point::max());
  {
    // Leaves the queue however the wait ends, and lets the next waiter look again.
    struct Queued {
      State& state;
      std::list<State::Waiter>::iterator place;
      ~Queued() {
        state.waiters.erase(place);
        state.wakeFirst();
      }
    } queued{*state, state->waiters.insert(state->waiters.end(), State::Waiter{bytes, &wake})};
    // Woken by a released reservation (the timer is cancelled), or cancelled with the coroutine.
    while (!state->fits(bytes) || queued.place != state->waiters.begin()) {
      co_await wake.async_wait(common::kNoThrow);
      if ((co_await boost::asio::this_coro::cancellation_state).cancelled() !=
          boost::asio::cancellation_type::none) {
        co_return common::MakeError("the upload was cancelled while waiting for spool room");
      }
    }
  }
  // Leaving the block may wake the next waiter before these bytes are counted. It resumes only
  // later and its loop checks again, so it just goes back to waiting.
  Reservation reservation(state, bytes);
  co_return reservation;
}

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// Disk room for upload spool files, shared by the uploads of one server. An upload reserves its
// size before it reads its body and waits, in arrival order, until that fits beside what earlier
// uploads hold; the room comes back when its reservation ends. Used on one executor only.
#pragma once

#include "common/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <list>
#include <memory>

namespace kestrium::http {

class SpoolBudget {
  struct State;

 public:
  class Reservation {
   public:
    Reservation(std::shared_ptr<State> state, std::uint64_t bytes);
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

   private:
    std::shared_ptr<State> state_;
    std::uint64_t bytes_;
  };

  explicit SpoolBudget(std::uint64_t bytes);

  // Waits until `bytes` fit. More than the whole budget is an error at once.
  boost::asio::awaitable<common::Result<Reservation>> Reserve(std::uint64_t bytes) const;
  // Bytes reserved now.
  std::uint64_t Reserved() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestrium::http

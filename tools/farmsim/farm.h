// SPDX-License-Identifier: Apache-2.0
// The farm: every machine's state behind one lock, the factory state for resets, and the
// farm-wide gauges the control API reports. Shared by the network thread and the SSH threads.
#pragma once

#include "machine.h"
#include "pool_change.h"
#include "work_mode.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrium::farmsim {

// How many requests of one kind are running now, and the most there ever were at once.
struct Gauge {
  std::uint64_t current = 0;
  std::uint64_t peak = 0;
};

enum class GaugeKind { kr5Commands, sshSessions };

class Farm {
 public:
  explicit Farm(std::vector<Machine> machines);

  std::size_t Size() const { return initial_.size(); }
  const Machine& Initial(std::size_t index) const { return initial_[index]; }
  // The machine at `address`, if the farm has one there.
  std::optional<std::size_t> Find(const boost::asio::ip::address_v4& address) const;

  // Runs `f` on the machine under the lock, once a delayed pool change that is due has landed and
  // a machine whose time asleep is up has woken; `f` must not block.
  template <class F>
  decltype(auto) With(std::size_t index, F&& f) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    SettlePools(machines_[index], now);
    SettleWake(machines_[index], now);
    return f(machines_[index]);
  }
  Faults FaultsOf(std::size_t index) const;

  // Back to the factory state, faults and records cleared.
  void Reset(std::size_t index);
  void ResetAll();

  void Enter(GaugeKind kind);
  void Leave(GaugeKind kind);
  nlohmann::json Gauges() const;
  void ResetGauges();

  // Holds a place in a gauge for its lifetime.
  class Entered {
   public:
    Entered(Farm& farm, GaugeKind kind) : farm_(&farm), kind_(kind) { farm.Enter(kind); }
    ~Entered() { farm_->Leave(kind_); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

   private:
    Farm* farm_;
    GaugeKind kind_;
  };

 private:
  Gauge& gauge(GaugeKind kind) { return kind == GaugeKind::kr5Commands ? kr5Commands_ : ssh_; }
  // Peaks restart from what is running now.
  void resetGaugesLocked();

  mutable std::mutex mutex_;
  const std::vector<Machine> initial_;
  std::vector<Machine> machines_;
  Gauge kr5Commands_;
  Gauge ssh_;
};

}  // namespace kestrium::farmsim

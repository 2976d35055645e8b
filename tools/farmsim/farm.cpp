// SPDX-License-Identifier: Apache-2.0
#include "farm.h"

namespace kestrium::farmsim {

namespace {

nlohmann::json gaugeJson(const Gauge& g) { return {{"current", g.current}, {"peak", g.peak}}; }

}  // namespace

// `machines_` is copied from `initial_`, which works because `initial_` is declared first in the
// class.
Farm::Farm(std::vector<Machine> machines) : initial_(std::move(machines)), machines_(initial_) {}

// Relies on the machines having consecutive addresses in index order. `initial_` is const, so no
// lock is needed.
std::optional<std::size_t> Farm::Find(const boost::asio::ip::address_v4& address) const {
  if (initial_.empty()) return std::nullopt;
  const std::uint32_t first = initial_.front().address.to_uint();
  const std::uint32_t wanted = address.to_uint();
  // The first test keeps the unsigned subtraction from wrapping. With 3 machines, first + 2 is
  // index 2 and first + 3 is nobody.
  if (wanted < first || wanted - first >= initial_.size()) return std::nullopt;
  return wanted - first;
}

Faults Farm::FaultsOf(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return machines_[index].faults;
}

void Farm::Reset(std::size_t index) {
  std::lock_guard lock(mutex_);
  machines_[index] = initial_[index];
}

// One lock covers machines and gauges; the mutex is not recursive, so this must not call
// ResetGauges.
void Farm::ResetAll() {
  std::lock_guard lock(mutex_);
  machines_ = initial_;
  resetGaugesLocked();
}

void Farm::Enter(GaugeKind kind) {
  std::lock_guard lock(mutex_);
  Gauge& g = gauge(kind);
  ++g.current;
  if (g.current > g.peak) g.peak = g.current;
}

void Farm::Leave(GaugeKind kind) {
  std::lock_guard lock(mutex_);
  --gauge(kind).current;
}

nlohmann::json Farm::Gauges() const {
  std::lock_guard lock(mutex_);
  return {{"kr5Commands", gaugeJson(kr5Commands_)}, {"sshSessions", gaugeJson(ssh_)}};
}

void Farm::ResetGauges() {
  std::lock_guard lock(mutex_);
  resetGaugesLocked();
}

// The caller holds `mutex_`. With 2 running and a peak of 9, the peak becomes 2, not 0.
void Farm::resetGaugesLocked() {
  kr5Commands_.peak = kr5Commands_.current;
  ssh_.peak = ssh_.current;
}

}  // namespace kestrium::farmsim

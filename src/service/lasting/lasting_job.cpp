// SPDX-License-Identifier: Apache-2.0
#include "service/lasting/lasting_job.h"

#include "common/no_throw.h"

#include <algorithm>

namespace kestrium::service::lasting {

// Keeps the state of jobs over many machines and hands it to watchers as JSON. A job's setters
// update its state, mark in each registered watcher what changed and wake it; Next then builds the
// message from the job's state at that moment, so several changes become one message with the
// latest values. A watcher shares ownership of its job and is listed there by plain pointer from
// construction to destruction. LastingJobs numbers the jobs and drops ended ones whenever it is
// next asked for something.
Watcher::Watcher(std::shared_ptr<LastingJob> job, boost::asio::any_io_executor executor)
    : job_(std::move(job)), wake_(std::move(executor), boost::asio::steady_timer::time_point::max()) {
  job_->watchers_.push_back(this);
}

Watcher::~Watcher() { std::erase(job_->watchers_, this); }

// Cancelling ends a wait in progress and does nothing otherwise; no wake is lost, because Next
// looks at the flags before it waits.
void Watcher::wake() { wake_.cancel(); }

void Watcher::Leave() {
  left_ = true;
  wake();
}

boost::asio::awaitable<std::optional<nlohmann::json>> Watcher::Next() {
  for (;;) {
    if (left_) co_return std::nullopt;
    if (!sentWhole_) {
      sentWhole_ = true;
      phaseChanged_ = false;
      // The snapshot already holds the changes marked so far, so they are cleared rather than sent
      // a second time.
      changed_.clear();
      co_return job_->Snapshot();
    }
    if (phaseChanged_ || !changed_.empty()) {
      auto data = job_->changes(changed_);
      phaseChanged_ = false;
      changed_.clear();
      co_return data;
    }
    // Checked after the pending changes, so that the last ones before End still go out.
    if (job_->ended()) co_return std::nullopt;
    // The timer has no real deadline: only a wake ends the wait, and the loop then looks at
    // everything again.
    wake_.expires_at(boost::asio::steady_timer::time_point::max());
    co_await wake_.async_wait(common::kNoThrow);
  }
}

LastingJob::LastingJob(std::string id, std::string kind, std::vector<std::string> states, std::string phase)
    : id_(std::move(id)), kind_(std::move(kind)), phase_(std::move(phase)) {
  for (auto& state : states) counts_.emplace(std::move(state), 0);
}

void LastingJob::SetPhase(std::string phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  tellWatchersOfChange();
}

void LastingJob::SetMachine(const std::string& address, std::string state, std::string reason) {
  auto [it, added] = machines_.try_emplace(address);
  if (!added) {
    // Setting the same state and reason again sends no message.
    if (it->second.state == state && it->second.reason == reason) return;
    // The machine leaves its old state's count before it enters the new one: with 5 waiting and 2
    // done, one going from waiting to done gives 4 and 3. A change of reason alone leaves the
    // counts as they were.
    --counts_[it->second.state];
  }
  ++counts_[state];
  it->second = MachineState{std::move(state), std::move(reason)};
  for (Watcher* w : watchers_) {
    w->changed_.insert(address);
    w->wake();
  }
}

const MachineState* LastingJob::Machine(std::string_view address) const {
  const auto it = machines_.find(address);
  return it == machines_.end() ? nullptr : &it->second;
}

std::uint64_t LastingJob::Count(std::string_view state) const {
  const auto it = counts_.find(state);
  return it == counts_.end() ? 0 : it->second;
}

void LastingJob::SetDetails(nlohmann::json details) { details_ = std::move(details); }

void LastingJob::SetCounts(nlohmann::json counts) {
  // Before the first call ownCounts_ is empty and equals no value, so that call always goes
  // through.
  if (ownCounts_ == counts) return;
  ownCounts_ = std::move(counts);
  tellWatchersOfChange();
}

void LastingJob::tellWatchersOfChange() {
  for (Watcher* w : watchers_) {
    w->phaseChanged_ = true;
    w->wake();
  }
}

void LastingJob::End() {
  ended_ = true;
  for (Watcher* w : watchers_) w->wake();
}

void LastingJob::Control(std::string_view control) {
  if (onControl_ && !ended_) onControl_(control);
}

nlohmann::json LastingJob::frame() const {
  // The details go in first, so the job's own members replace any of the same name. They must be
  // an object or null, or adding members throws.
  nlohmann::json data = details_;
  data[kind_] = id_;
  data["phase"] = phase_;
  data["counts"] = nlohmann::json::object();
  if (ownCounts_) {
    data["counts"] = *ownCounts_;
  } else {
    for (const auto& [state, count] : counts_) data["counts"][state] = count;
  }
  data["machines"] = nlohmann::json::object();
  return data;
}

nlohmann::json LastingJob::changes(const std::set<std::string>& addresses) const {
  nlohmann::json data = frame();
  for (const std::string& address : addresses) {
    // Addresses are marked only by SetMachine, which stores the machine first, and machines are
    // not removed, so at() finds each one.
    const MachineState& m = machines_.at(address);
    data["machines"][address] = {{"reason", m.reason}, {"state", m.state}};
  }
  return data;
}

nlohmann::json LastingJob::Snapshot() const {
  nlohmann::json data = frame();
  for (const auto& [address, m] : machines_) data["machines"][address] = {{"reason", m.reason}, {"state", m.state}};
  return data;
}

std::shared_ptr<LastingJob> LastingJobs::Start(std::string kind, std::vector<std::string> states, std::string phase) {
  prune();
  // Numbers are not reused and the map is sorted by them, which gives Running its oldest-first
  // order.
  const std::uint64_t number = next_++;
  auto job = std::make_shared<LastingJob>(std::to_string(number), std::move(kind), std::move(states), std::move(phase));
  jobs_.emplace(number, job);
  return job;
}

std::shared_ptr<LastingJob> LastingJobs::Find(std::string_view kind, std::string_view id) {
  prune();
  for (const auto& [number, job] : jobs_) {
    if (job->id() == id && job->kind() == kind) return job;
  }
  return nullptr;
}

std::vector<std::shared_ptr<LastingJob>> LastingJobs::Running(std::string_view kind) {
  prune();
  std::vector<std::shared_ptr<LastingJob>> running;
  for (const auto& [number, job] : jobs_) {
    if (job->kind() == kind) running.push_back(job);
  }
  return running;
}

void LastingJobs::prune() {
  std::erase_if(jobs_, [](const auto& entry) { return entry.second->ended(); });
}

}  // namespace kestrium::service::lasting

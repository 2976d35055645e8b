// SPDX-License-Identifier: Apache-2.0
// Lasting jobs: work over many machines that outlives the page that started it. A job holds its
// phase and every machine's state and reason; any number of watchers (one per attached socket)
// each get the whole state first and then only what changed since their last message. Changes made
// in one go between two waits of a watcher reach it as one message.
//
// A message's data: {<kind>: ID, "phase", "counts": {state: machines in it, for every state of the
// job's kind, zeros included}, "machines": {address: {"reason", "state"}}, ...details}.
//
// Jobs live in LastingJobs, keyed by an id unique among all kinds, until they end. Everything here
// runs on the program's network thread; nothing is locked. The program ending ends every job.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::service::lasting {

struct MachineState {
  std::string state;
  std::string reason;
};

class LastingJob;

// One page's view of a job: what it has not been sent yet.
class Watcher {
 public:
  Watcher(std::shared_ptr<LastingJob> job, boost::asio::any_io_executor executor);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The next message's data: the whole state the first time, then the changes, waiting until there
  // are some. Nothing once the job ended and its last changes were given, or once Leave was called.
  boost::asio::awaitable<std::optional<nlohmann::json>> Next();
  // The page left: Next gives nothing from now on. The job goes on.
  void Leave();

 private:
  friend class LastingJob;
  void wake();

  std::shared_ptr<LastingJob> job_;
  boost::asio::steady_timer wake_;
  bool sentWhole_ = false;
  bool phaseChanged_ = false;  // or the owner's counts
  bool left_ = false;
  std::set<std::string> changed_;
};

class LastingJob : public std::enable_shared_from_this<LastingJob> {
 public:
  // `kind` names the member that holds the id in every message; `states` are the states counted.
  LastingJob(std::string id, std::string kind, std::vector<std::string> states, std::string phase);

  const std::string& id() const { return id_; }
  const std::string& kind() const { return kind_; }
  const std::string& phase() const { return phase_; }
  bool ended() const { return ended_; }

  void SetPhase(std::string phase);
  // A machine's new state; a state outside the job's states is counted under its own name.
  void SetMachine(const std::string& address, std::string state, std::string reason = "");
  const MachineState* Machine(std::string_view address) const;
  std::uint64_t Count(std::string_view state) const;
  // Members added to every message (say, what the job works on); they change nothing else.
  void SetDetails(nlohmann::json details);
  // Counts the job's owner keeps itself (figures that are not machines by state), sent in place of
  // the machines by state from now on; a change reaches the watchers with the next message.
  void SetCounts(nlohmann::json counts);

  // The job is over: watchers get its last changes, then nothing.
  void End();

  // Controls from the pages ({"control": TEXT}); ignored until a handler is set.
  void OnControl(std::function<void(std::string_view)> handler) { onControl_ = std::move(handler); }
  void Control(std::string_view control);

  // The whole state, as a watcher's first message.
  nlohmann::json Snapshot() const;

 private:
  friend class Watcher;
  nlohmann::json frame() const;
  nlohmann::json changes(const std::set<std::string>& addresses) const;
  // The phase or the owner's counts changed: every watcher sends a message.
  void tellWatchersOfChange();

  std::string id_;
  std::string kind_;
  std::string phase_;
  nlohmann::json details_ = nlohmann::json::object();
  std::map<std::string, std::uint64_t, std::less<>> counts_;
  std::optional<nlohmann::json> ownCounts_;
  std::map<std::string, MachineState, std::less<>> machines_;
  std::vector<Watcher*> watchers_;
  std::function<void(std::string_view)> onControl_;
  bool ended_ = false;
};

// The running jobs of the program.
class LastingJobs {
 public:
  std::shared_ptr<LastingJob> Start(std::string kind, std::vector<std::string> states, std::string phase);
  // A running job of that kind; nothing for an unknown, ended or other kind's id.
  std::shared_ptr<LastingJob> Find(std::string_view kind, std::string_view id);
  // The running jobs of a kind, oldest first.
  std::vector<std::shared_ptr<LastingJob>> Running(std::string_view kind);

 private:
  void prune();

  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::shared_ptr<LastingJob>> jobs_;
};

}  // namespace kestrium::service::lasting

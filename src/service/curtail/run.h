// SPDX-License-Identifier: Apache-2.0
// One curtailment event from its start to its end:
//   1. "sleeping": read every machine (CurtailEvent::Start), sleep the event's own with the batch
//      command, and read them again every `poll` until each reads 0 or `verify` is up;
//   2. "holding": every `holdCheck` until the end, read the event's own machines (and those that
//      never answered) and sleep once more, verified the same way, any that hash again;
//   3. "restoring", at the end or on Stop(): wake the event's own machines and read them every
//      `poll` until each hashes or `verify` is up;
//   4. "done" (ended on time) or "stopped".
// Every step hands the event's phase, counts and changed machines to `publish`. The devices, the
// clock and the pace are the caller's, so that tests can run an event in a second.
#pragma once

#include "service/base/parallel.h"
#include "service/curtail/event.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;

// The machines as the event sees them: reads and the two batch commands.
struct CurtailDevices {
  std::function<awaitable<Looks>(std::vector<std::string> ips)> read;
  std::function<awaitable<void>(std::vector<std::string> ips, MachineReport report)> sleep;
  std::function<awaitable<void>(std::vector<std::string> ips, MachineReport report)> wake;
};

struct CurtailPace {
  std::chrono::steady_clock::duration verify;
  std::chrono::steady_clock::duration holdCheck;
  std::chrono::steady_clock::duration poll;
};

struct CurtailUpdate {
  CurtailPhase phase;
  CurtailCounts counts;
  nlohmann::json machines;  // {ip: {"reason", "state"}}, the changes since the last update
  const CurtailEvent& event;  // the whole event, for those who keep more than the changes
};
using CurtailPublish = std::function<void(const CurtailUpdate& update)>;

// The stop of a running event. Used on the event's executor only.
class CurtailStop {
 public:
  explicit CurtailStop(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}
  void Stop();
  bool Stopped() const { return stopped_; }
  // Waits `d`, or less when stopped meanwhile.
  awaitable<void> Wait(std::chrono::steady_clock::duration d);

 private:
  bool stopped_ = false;
  boost::asio::steady_timer timer_;
};

struct CurtailCarryOn {
  std::set<std::string> own;        // the event's own machines
  std::set<std::string> untouched;  // those it was never to touch ("alreadyOff", "skipped")
};

struct CurtailPlan {
  std::vector<std::string> addresses;
  std::chrono::system_clock::time_point end;
  CurtailPace pace;
  // Carrying on an event a restart cut: the start's read is skipped, and a check comes first.
  std::optional<CurtailCarryOn> carryOn{};
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// Runs the event to its end; gives the last phase (done or stopped).
awaitable<CurtailPhase> RunCurtailment(CurtailDevices devices, CurtailPlan plan, CurtailStop& stop,
                                       CurtailPublish publish);

// Wakes the machines an event put to sleep and verifies them, as an event's end does: for an
// event that ended while the program was not running.
awaitable<void> EndCurtailment(CurtailDevices devices, std::set<std::string> own, CurtailPace pace,
                               CurtailStop& stop, CurtailPublish publish);

}  // namespace kestrium::service

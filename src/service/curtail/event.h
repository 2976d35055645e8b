// SPDX-License-Identifier: Apache-2.0
// The state of one curtailment event: each machine's state and reason, the event's phase and
// counts, and which machines changed since the changes were last taken. Plain data: the event's
// coroutine (service/curtail/run.h) feeds it what it read and commanded.
//
// Machine states:
//   "alreadyOff"    answered at the start asleep or not hashing: never touched
//   "skipped"       a krx machine: it has no sleep command, so it is never touched
//   "sleeping"      one of the event's own, sent to sleep and not yet seen at 0
//   "asleep"        one of the event's own, read with hash rates 0
//   "hashing"       one of the event's own, still (or again) hashing; the reason says why
//   "unreachable"   did not answer; tried again at each check
//   "waking"        one of the event's own, sent the wake-up and not yet seen hashing
//   "resumed"       one of the event's own, hashing again after the end
//   "didNotResume"  one of the event's own that did not hash again within the verify time; the
//                   reason says why
// The event's own machines are the kr5 machines it saw hashing: at the start, or later for one
// that had not answered until then.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::service {

enum class CurtailPhase { kSleeping, kHolding, kRestoring, kDone, kStopped };
std::string_view PhaseName(CurtailPhase phase);

// What one read of a machine showed.
struct MachineLook {
  bool answered = false;
  bool kr5 = false;
  bool hashing = false;  // a 5 s hash rate above 0
};
using Looks = std::map<std::string, MachineLook>;  // by address; a missing address did not answer

struct CurtailMachine {
  std::string state;
  std::string reason;
  bool own = false;
  std::size_t resleeps = 0;
};

struct CurtailCounts {
  std::size_t own = 0;
  std::size_t alreadyOff = 0;
  std::size_t asleep = 0;
  std::size_t hashing = 0;
  std::size_t unreachable = 0;
  std::size_t resleeps = 0;
  std::size_t resumed = 0;
  std::size_t didNotResume = 0;
};
nlohmann::json CountsJson(const CurtailCounts& counts);

class CurtailEvent {
 public:
  explicit CurtailEvent(const std::vector<std::string>& addresses);

  // The first read: the kr5 machines hashing become the event's own.
  void Start(const Looks& looks);
  // Carrying on an event that a restart cut: `own` are the event's own machines, `untouched`
  // those it was never to touch ("alreadyOff" from now on); the rest are read at the next check.
  void CarryOn(const std::set<std::string>& own, const std::set<std::string>& untouched);

  // Addresses of the event's own machines, and those of the machines to read at a hold check
  // (own, and those that never answered).
  std::vector<std::string> Own() const;
  // Those it is never to touch: "alreadyOff" and "skipped".
  std::vector<std::string> Untouched() const;
  std::vector<std::string> ToCheck() const;

  // A sleep or wake-up command's outcome for one machine.
  void SleepSent(const std::string& ip, bool ok);
  void WakeSent(const std::string& ip, bool ok);
  // A read while verifying the sleep of `ips`; `final` when the verify time is up. Gives the
  // machines still to verify.
  std::vector<std::string> VerifySleep(const std::vector<std::string>& ips, const Looks& looks, bool final,
                                       std::chrono::steady_clock::duration verify);
  std::vector<std::string> VerifyWake(const std::vector<std::string>& ips, const Looks& looks, bool final,
                                      std::chrono::steady_clock::duration verify);
  // A hold check's read: gives the machines to sleep (once more, counted, for the event's own).
  std::vector<std::string> Check(const Looks& looks);

  void SetPhase(CurtailPhase phase);
  CurtailPhase Phase() const { return phase_; }
  CurtailCounts Counts() const;
  const std::map<std::string, CurtailMachine>& Machines() const { return machines_; }
  // {ip: {"state", "reason"}} of the machines changed since the last call, and forgets them.
  nlohmann::json TakeChanges();

 private:
  void set(const std::string& ip, std::string_view state, std::string reason = {});

  CurtailPhase phase_ = CurtailPhase::kSleeping;
  std::map<std::string, CurtailMachine> machines_;
  std::set<std::string> changed_;
};

}  // namespace kestrium::service

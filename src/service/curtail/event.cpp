// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/event.h"

#include <cstdio>

namespace kestrium::service {
namespace {

// Follows the machines of one curtailment event through their states, from readings and command
// outcomes the caller hands in. Start or CarryOn first settles which machines are the event's own;
// SleepSent and VerifySleep follow the sleep commands, Check the readings while the event holds,
// WakeSent and VerifyWake the restore. States change through `set`, which notes the address for
// the next TakeChanges.
constexpr std::string_view kAlreadyOff = "alreadyOff";
constexpr std::string_view kSkipped = "skipped";
constexpr std::string_view kSleeping = "sleeping";
constexpr std::string_view kAsleep = "asleep";
constexpr std::string_view kHashing = "hashing";
constexpr std::string_view kUnreachable = "unreachable";
constexpr std::string_view kWaking = "waking";
constexpr std::string_view kResumed = "resumed";
constexpr std::string_view kDidNotResume = "didNotResume";

// VerifySleep compares a machine's reason with this text to recognise a failed command, so
// SleepSent must store exactly this.
constexpr std::string_view kSleepFailed = "the sleep command failed";

// lookOf returns a reference, so the look of a missing address must be an object that outlives the
// call.
const MachineLook kSilent{};

const MachineLook& lookOf(const Looks& looks, const std::string& ip) {
  const auto found = looks.find(ip);
  return found == looks.end() ? kSilent : found->second;
}

// %g drops trailing zeros: 90 s reads "90 s", 1500 ms reads "1.5 s".
std::string seconds(std::chrono::steady_clock::duration d) {
  char text[32] = {};
  std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(d).count());
  return text;
}

}  // namespace

std::string_view PhaseName(CurtailPhase phase) {
  switch (phase) {
    case CurtailPhase::kSleeping: return "sleeping";
    case CurtailPhase::kHolding: return "holding";
    case CurtailPhase::kRestoring: return "restoring";
    case CurtailPhase::kDone: return "done";
    case CurtailPhase::kStopped: return "stopped";
  }
  return "";
}

nlohmann::json CountsJson(const CurtailCounts& c) {
  return {{"own", c.own},       {"alreadyOff", c.alreadyOff},   {"asleep", c.asleep},
          {"hashing", c.hashing}, {"unreachable", c.unreachable}, {"resleeps", c.resleeps},
          {"resumed", c.resumed}, {"didNotResume", c.didNotResume}};
}

CurtailEvent::CurtailEvent(const std::vector<std::string>& addresses) {
  // A repeated address adds nothing, so it counts as one machine.
  for (const std::string& ip : addresses) machines_.try_emplace(ip);
}

void CurtailEvent::set(const std::string& ip, std::string_view state, std::string reason) {
  CurtailMachine& m = machines_[ip];
  // An equal state and reason is no change and stays out of TakeChanges; a new reason alone is
  // one.
  if (m.state == state && m.reason == reason) return;
  m.state = state;
  m.reason = std::move(reason);
  changed_.insert(ip);
}

// The order of the tests decides: a krx machine that is not hashing becomes alreadyOff, not
// skipped. Only a kr5 machine found hashing becomes the event's own, to be put to sleep and woken
// later.
void CurtailEvent::Start(const Looks& looks) {
  for (auto& [ip, m] : machines_) {
    const MachineLook& look = lookOf(looks, ip);
    if (!look.answered) {
      set(ip, kUnreachable, "did not answer at the start");
    } else if (!look.hashing) {
      set(ip, kAlreadyOff, "asleep or not hashing at the start");
    } else if (!look.kr5) {
      set(ip, kSkipped, "krx machines have no sleep command");
    } else {
      m.own = true;
      set(ip, kHashing);
    }
  }
}

// An address in both sets counts as own. The rest become unreachable, which keeps them in ToCheck,
// so the next Check can still sort them by a real reading.
void CurtailEvent::CarryOn(const std::set<std::string>& own, const std::set<std::string>& untouched) {
  for (auto& [ip, m] : machines_) {
    m.own = own.contains(ip);
    if (m.own) {
      set(ip, kSleeping, "carried on after a restart");
    } else if (untouched.contains(ip)) {
      set(ip, kAlreadyOff, "left alone before a restart");
    } else {
      set(ip, kUnreachable, "not read since a restart");
    }
  }
}

std::vector<std::string> CurtailEvent::Own() const {
  std::vector<std::string> own;
  for (const auto& [ip, m] : machines_) {
    if (m.own) own.push_back(ip);
  }
  return own;
}

std::vector<std::string> CurtailEvent::Untouched() const {
  std::vector<std::string> ips;
  for (const auto& [ip, m] : machines_) {
    if (m.state == kAlreadyOff || m.state == kSkipped) ips.push_back(ip);
  }
  return ips;
}

// Unreachable machines are read even when they are not the event's own, so that one coming online
// can be taken in. Those alreadyOff or skipped are left out: if one starts hashing later, Check
// does not touch it.
std::vector<std::string> CurtailEvent::ToCheck() const {
  std::vector<std::string> ips;
  for (const auto& [ip, m] : machines_) {
    if (m.own || m.state == kUnreachable) ips.push_back(ip);
  }
  return ips;
}

void CurtailEvent::SleepSent(const std::string& ip, bool ok) {
  if (!ok) {
    set(ip, kHashing, std::string(kSleepFailed));
  } else if (machines_[ip].resleeps == 0) {
    set(ip, kSleeping);
  }
  // A machine put to sleep once more was found hashing: it stays "hashing" until it reads 0.
}

// A failed command also leads to waking, so that VerifyWake judges the machine by its reading. The
// reason is kept for the case that it answers without hashing.
void CurtailEvent::WakeSent(const std::string& ip, bool ok) {
  if (ok) {
    set(ip, kWaking);
  } else {
    set(ip, kWaking, "the wake-up command failed");
  }
}

// Made for repeated rounds: the addresses returned are those still open, and the final round
// leaves none. If A reads 0, B hashes and C is silent, an earlier round marks A asleep and returns
// B and C unchanged; the final one marks B hashing and C unreachable.
std::vector<std::string> CurtailEvent::VerifySleep(const std::vector<std::string>& ips, const Looks& looks,
                                                   bool final, std::chrono::steady_clock::duration verify) {
  std::vector<std::string> left;
  for (const std::string& ip : ips) {
    const MachineLook& look = lookOf(looks, ip);
    if (look.answered && !look.hashing) {
      set(ip, kAsleep);
    } else if (!final) {
      left.push_back(ip);
    } else if (!look.answered) {
      set(ip, kUnreachable, "did not answer after the sleep command");
    } else {
      // A failed command's reason stays: it says more than the reading.
      const bool failed = machines_[ip].reason == kSleepFailed;
      set(ip, kHashing,
          failed ? std::string(kSleepFailed) : "still hashing " + seconds(verify) + " after the sleep command");
    }
  }
  return left;
}

std::vector<std::string> CurtailEvent::VerifyWake(const std::vector<std::string>& ips, const Looks& looks,
                                                  bool final, std::chrono::steady_clock::duration verify) {
  std::vector<std::string> left;
  for (const std::string& ip : ips) {
    const MachineLook& look = lookOf(looks, ip);
    if (look.answered && look.hashing) {
      set(ip, kResumed);
    } else if (!final) {
      left.push_back(ip);
    } else if (!look.answered) {
      set(ip, kDidNotResume, "did not answer after the wake-up command");
    } else {
      // Refers to the reason `set` is about to overwrite; the argument below is a string of its
      // own, made before that happens.
      const std::string& failed = machines_[ip].reason;
      set(ip, kDidNotResume,
          failed.empty() ? "not hashing " + seconds(verify) + " after the wake-up command" : failed);
    }
  }
  return left;
}

// Returns the machines that need a sleep command now. An own machine asleep with 0 re-sleeps that
// reads hashing goes to 1, becomes hashing and is returned; SleepSent leaves that state alone, and
// a later check that finds it quiet makes it asleep.
std::vector<std::string> CurtailEvent::Check(const Looks& looks) {
  std::vector<std::string> toSleep;
  for (const std::string& ip : ToCheck()) {
    CurtailMachine& m = machines_[ip];
    const MachineLook& look = lookOf(looks, ip);
    if (!look.answered) {
      set(ip, kUnreachable, m.own ? "did not answer at a check" : "has not answered since the start");
    } else if (m.own && look.hashing) {
      ++m.resleeps;
      // Noted by hand, because `set` skips a machine whose state and reason stay the same.
      changed_.insert(ip);
      // One that hashed at the last check keeps the reason it got then.
      if (m.state != kHashing) set(ip, kHashing, "hashing again at a check: put to sleep once more");
      toSleep.push_back(ip);
    } else if (m.own) {
      set(ip, kAsleep);
    } else if (look.hashing && look.kr5) {
      // Came online hashing during the event: it is the event's own from now on.
      m.own = true;
      set(ip, kHashing, "came online hashing");
      // This is its first sleep, not a re-sleep: the count stays 0, so SleepSent moves it on to
      // sleeping.
      toSleep.push_back(ip);
    } else {
      set(ip, look.hashing ? kSkipped : kAlreadyOff,
          look.hashing ? "krx machines have no sleep command" : "asleep or not hashing when it came online");
    }
  }
  return toSleep;
}

void CurtailEvent::SetPhase(CurtailPhase phase) { phase_ = phase; }

// `resleeps` adds up commands, the other figures count machines. `own` overlaps the states, and
// sleeping, waking and skipped machines have no figure, so the states need not add up to the whole
// list.
CurtailCounts CurtailEvent::Counts() const {
  CurtailCounts c;
  for (const auto& [ip, m] : machines_) {
    c.own += m.own ? 1 : 0;
    c.resleeps += m.resleeps;
    c.alreadyOff += m.state == kAlreadyOff ? 1 : 0;
    c.asleep += m.state == kAsleep ? 1 : 0;
    c.hashing += m.state == kHashing ? 1 : 0;
    c.unreachable += m.state == kUnreachable ? 1 : 0;
    c.resumed += m.state == kResumed ? 1 : 0;
    c.didNotResume += m.state == kDidNotResume ? 1 : 0;
  }
  return c;
}

// Hands each change out once. Several changes to a machine between two calls give one entry with
// its latest state; with no changes the object is empty.
nlohmann::json CurtailEvent::TakeChanges() {
  nlohmann::json changes = nlohmann::json::object();
  for (const std::string& ip : changed_) {
    const CurtailMachine& m = machines_[ip];
    changes[ip] = {{"reason", m.reason}, {"state", m.state}};
  }
  changed_.clear();
  return changes;
}

}  // namespace kestrium::service

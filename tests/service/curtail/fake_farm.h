// SPDX-License-Identifier: Apache-2.0
// A farm in memory for the curtailment tests, seen through CurtailDevices.
#pragma once

#include "service/curtail/run.h"

#include <map>
#include <string>
#include <vector>

namespace kestrium::service {

// A farm in memory: what each machine does when read and commanded, and every command it got.
struct FakeMachine {
  bool kr5 = true;
  bool hashing = true;
  bool reachable = true;
  bool ignoreSleep = false;
  int wakeAtRead = 0;  // asleep, it wakes by itself at this read of it (once); 0: never
  int readsAsleep = 0;
  std::vector<std::string> commands{};
};

struct FakeFarm {
  std::map<std::string, FakeMachine> machines;

  CurtailDevices Devices() {
    auto command = [this](bool sleep) {
      return [this, sleep](std::vector<std::string> ips, MachineReport report) -> awaitable<void> {
        for (const std::string& ip : ips) {
          FakeMachine& m = machines[ip];
          m.commands.push_back(sleep ? "sleep" : "wake");
          if (m.reachable && !(sleep && m.ignoreSleep)) m.hashing = !sleep;
          co_await report(ip, m.reachable);
        }
      };
    };
    auto read = [this](std::vector<std::string> ips) -> awaitable<Looks> {
      Looks looks;
      for (const std::string& ip : ips) {
        FakeMachine& m = machines[ip];
        if (!m.reachable) continue;
        if (!m.hashing && ++m.readsAsleep == m.wakeAtRead) m.hashing = true;
        looks[ip] = MachineLook{.answered = true, .kr5 = m.kr5, .hashing = m.hashing};
      }
      co_return looks;
    };
    return CurtailDevices{.read = read, .sleep = command(true), .wake = command(false)};
  }
};

}  // namespace kestrium::service

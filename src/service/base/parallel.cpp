// SPDX-License-Identifier: Apache-2.0
#include "service/base/parallel.h"

#include "service/base/fan_out.h"
#include "service/base/limits.h"

#include <utility>

namespace kestrium::service {

// Runs an operation over many machines and splits a mixed address list by family. WSParallel joins
// operation and report into one task per machine, so a machine's task ends only after its report,
// and leaves the window and the logging of failures to FanOut.
awaitable<void> WSParallel(common::LineSink& lines, std::vector<std::string> ips, MachineOperation call,
                           MachineReport report) {
  // Read before `ips` moves into the closure, since a moved-from list no longer tells its length.
  const std::size_t count = ips.size();
  FanOutTask machine = [ips = std::move(ips), call = std::move(call),
                        report = std::move(report)](std::size_t i) -> awaitable<void> {
    const bool ok = co_await call(ips[i]);
    co_await report(ips[i], ok);
  };
  co_await FanOut(count, kBatchWindow, std::move(machine), common::LogFailure{lines, "batch task"});
}

FamilyAddresses SplitIPWithType(const std::vector<payload::IPType>& ipTypes) {
  FamilyAddresses split;
  for (const auto& entry : ipTypes) {
    if (entry.Type == "kr5") {
      split.kr5.push_back(entry.Ip);
    } else if (entry.Type == "krx") {
      split.krx.push_back(entry.Ip);
    }
  }
  return split;
}

}  // namespace kestrium::service

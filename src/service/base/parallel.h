// SPDX-License-Identifier: Apache-2.0
// Running one batch command over many machines: the family split of a locate request and the
// window that runs a per-machine operation over a list of addresses, reporting each machine's
// outcome as soon as it is ready.
#pragma once

#include "common/line_sink.h"
#include "payload/requests.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kestrium::service {

using boost::asio::awaitable;

// A per-machine operation: takes the address, gives whether the machine took the command. It
// never fails in any other way.
using MachineOperation = std::function<awaitable<bool>(std::string ip)>;
// Where each machine's outcome goes, as soon as it is known. Called from the machines' tasks,
// which wait for it; whatever it does with the outcome, the batch goes on.
using MachineReport = std::function<awaitable<void>(std::string ip, bool ok)>;

// Runs `call` for every address, at most kBatchWindow at a time, on the caller's executor, and
// hands each outcome to `report` in finishing order. Returns once every address is done and
// reported (at once for an empty list). A machine's task that throws (a bug) is written on
// `lines` as "batch task failed: ..."; the others go on.
awaitable<void> WSParallel(common::LineSink& lines, std::vector<std::string> ips, MachineOperation call,
                           MachineReport report);

struct FamilyAddresses {
  std::vector<std::string> kr5;
  std::vector<std::string> krx;
};

// Sorts the addresses by "type", exactly "kr5" or "krx" (letter case counts); other entries are
// dropped. Both lists keep the request's order and its duplicates.
FamilyAddresses SplitIPWithType(const std::vector<payload::IPType>& ipTypes);

}  // namespace kestrium::service

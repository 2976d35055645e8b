// SPDX-License-Identifier: Apache-2.0
#include "service/curtail/devices.h"

#include "service/operation/operation.h"
#include "service/scan/scan.h"
#include "service/scan/status.h"
#include "service/watch/machine_reading.h"

namespace kestrium::service {
namespace {

using Command = awaitable<bool> (*)(const Services&, std::string);

// Gives a curtailment event its means to read machines, put them to sleep and wake them. Reading
// runs a fast scan and gathers one look per address; sleep and wake-up each bind a kr5 command to
// the batch window. The closures hold a reference to the services, which must outlive them. A
// reading without a 5 s hash rate counts as 0, so that machine is taken as not hashing.
MachineLook lookOf(const MachineReading& reading) {
  return MachineLook{.answered = true,
                     .kr5 = reading.type == "kr5",
                     .hashing = reading.figures.hashRate5s.value_or(0) > 0};
}

std::function<awaitable<void>(std::vector<std::string>, MachineReport)> batch(const Services& services,
                                                                            Command command) {
  return [&services, command](std::vector<std::string> ips, MachineReport report) -> awaitable<void> {
    MachineOperation call = [&services, command](std::string ip) { return command(services, std::move(ip)); };
    co_await WSParallel(services.lines(), std::move(ips), std::move(call), std::move(report));
  };
}

}  // namespace

CurtailDevices FarmDevices(const Services& services) {
  auto read = [&services](std::vector<std::string> ips) -> awaitable<Looks> {
    Looks looks;
    if (ips.empty()) co_return looks;
    // An address that brings no record gets no entry, and the event treats it as one that did not
    // answer. A later record for the same address replaces the earlier one.
    const GroupReport keep = [&looks](std::vector<nlohmann::json> devices, std::size_t) -> awaitable<bool> {
      for (const nlohmann::json& record : devices) {
        const MachineReading reading = ReadMachine(record);
        looks[reading.ip] = lookOf(reading);
      }
      co_return true;
    };
    const std::vector<std::string> noPriority;
    const ScanKind kind = WatchScan(services);
    co_await Scan(services, kind, std::move(ips), noPriority, /*fast=*/true, keep);
    co_return looks;
  };
  return CurtailDevices{.read = read, .sleep = batch(services, Kr5Sleep), .wake = batch(services, Kr5WakeUp)};
}

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// The control API on 127.0.0.1: read any machine's state, change it, switch faults, reset, and
// read the farm-wide gauges, move values over time. JSON in and out; README.md lists the routes.
#pragma once

#include "drift.h"
#include "farm.h"
#include "site.h"

#include <functional>

namespace kestrium::farmsim {

// Opens or closes a machine's ports as its faults ask ("offline", "cgminer down").
using PortSwitch = std::function<Result<void>(std::size_t machine)>;

class ControlSite final : public Site {
 public:
  ControlSite(Farm& farm, Drift& drift, PortSwitch portSwitch)
      : farm_(farm), drift_(drift), portSwitch_(std::move(portSwitch)) {}

  // The port the API listens on, which requests must name in their Host.
  void Bound(std::uint16_t port) { port_ = port; }
  Response Handle(const Request& request) override;

 private:
  // Web pages in a browser on this computer must not drive the farm: only requests for this
  // very address, from no page at all, pass.
  bool fromLocalClient(const Request& request) const;
  Response machineRoute(std::size_t machine, std::string_view action, const Request& request);
  // Brings the machine's ports in line with its faults.
  Result<void> syncPorts(std::size_t machine);

  Response driftRoute(const Request& request);

  Farm& farm_;
  Drift& drift_;
  PortSwitch portSwitch_;
  std::uint16_t port_ = 0;
};

}  // namespace kestrium::farmsim

// The control API on 127.0.0.1: read any machine's state, change it, switch faults, reset, and
// read the farm-wide gauges. JSON in and out; README.md lists the routes.
#pragma once

#include "farm.h"
#include "site.h"

#include <functional>

namespace kestrium::farmsim {

// Opens or closes a machine's cgminer port, so that "cgminer down" refuses connections.
using CgminerSwitch = std::function<Result<void>(std::size_t machine, bool listening)>;

class ControlSite final : public Site {
 public:
  ControlSite(Farm& farm, CgminerSwitch cgminerSwitch)
      : farm_(farm), cgminerSwitch_(std::move(cgminerSwitch)) {}

  // The port the API listens on, which requests must name in their Host.
  void Bound(std::uint16_t port) { port_ = port; }
  Response Handle(const Request& request) override;

 private:
  // Web pages in a browser on this computer must not drive the farm: only requests for this
  // very address, from no page at all, pass.
  bool fromLocalClient(const Request& request) const;
  Response machineRoute(std::size_t machine, std::string_view action, const Request& request);
  // Brings the cgminer port in line with the machine's faults.
  Result<void> syncCgminer(std::size_t machine);

  Farm& farm_;
  CgminerSwitch cgminerSwitch_;
  std::uint16_t port_ = 0;
};

}  // namespace kestrium::farmsim

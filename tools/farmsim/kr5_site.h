// SPDX-License-Identifier: Apache-2.0
// The HTTPS JSON API of one kr5 machine: token login, status, commands, pool change, firmware
// upload. Every reply is the envelope {"code","data","message"}.
#pragma once

#include "farm.h"
#include "site.h"
#include "upgrade.h"

namespace kestrium::farmsim {

class Kr5Site final : public MachineSite {
 public:
  // An accepted firmware image starts a reboot through `reboots`.
  Kr5Site(Farm& farm, std::size_t machine, Reboots& reboots) : MachineSite(farm, machine), reboots_(reboots) {}

  Response Handle(const Request& request) override;
  std::unique_ptr<BodySink> OpenStream(const Request& head) override;
  void TlsAccepted() override;

 private:
  Reboots& reboots_;
};

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// The HTTPS JSON API of one kr5 machine: token login, status, commands, pool change, firmware
// upload. Every reply is the envelope {"code","data","message"}.
#pragma once

#include "farm.h"
#include "site.h"

namespace kestrium::farmsim {

class Kr5Site final : public MachineSite {
 public:
  using MachineSite::MachineSite;

  Response Handle(const Request& request) override;
  std::unique_ptr<BodySink> OpenStream(const Request& head) override;
  void TlsAccepted() override;
};

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// The plain-HTTP web interface of one krx machine: password login that sets the "ci_session"
// cookie on its redirect, the dashboard, the JSON statistics page (no login needed) and the
// multipart settings form that changes the pools.
#pragma once

#include "farm.h"
#include "site.h"

namespace kestrium::farmsim {

class KrxSite final : public MachineSite {
 public:
  using MachineSite::MachineSite;

  Response Handle(const Request& request) override;
};

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// The farm as a curtailment event sees it: machines read the way the watch reads them (the fast
// scan, each record's reading: answered, family, a 5 s hash rate above 0), and the batch sleep and
// wake-up commands (kr5 only), at most kBatchWindow machines at a time.
#pragma once

#include "service/curtail/run.h"
#include "service/services.h"

namespace kestrium::service {

CurtailDevices FarmDevices(const Services& services);

}  // namespace kestrium::service

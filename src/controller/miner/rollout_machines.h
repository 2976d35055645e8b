// SPDX-License-Identifier: Apache-2.0
// The machines of a rollout as the program reaches them: read as a refresh reads them (the
// service profile), with the cgminer "version" reply for the firmware identity, and upgraded
// through the upgrade's own login and transfer (the controller profile, the rollout's login pair
// first, then the credential sets).
#pragma once

#include "service/rollout/firmware_store.h"
#include "service/rollout/rollout.h"
#include "service/services.h"

#include <memory>
#include <string>

namespace kestrium::controller {

std::shared_ptr<service::RolloutMachines> FarmMachines(const service::Services& services,
                                                       std::shared_ptr<const service::FirmwareImage> image,
                                                       const service::RolloutRequest& request);

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// Sends one IP report datagram, as a machine does when its IP-report button is pressed.
#pragma once

#include "common/result.h"
#include "options.h"

namespace kestrium::farmsim {

common::Result<void> SendReport(const ReportOptions& options);

}  // namespace kestrium::farmsim

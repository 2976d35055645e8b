// SPDX-License-Identifier: Apache-2.0
// Status collection of the one-shot HTTP scans: a machine counts as found only when a kr5 login
// with the given client succeeds, so krx machines are never found. Its record:
//
//   "ip"            the address
//   "tempAndSpeed"  the data of the tempAndSpeed reply whole, when it answered
//   "stats", "summary", "pools", "devdetails"
//                   the cgminer replies through `cgminer` (see CompleteRecord)
//   "reading"       the machine's reading (service/reading/reading.h)
//
// No per-address line; as a group starts, "Scan from <first> to <last>, progress: <p>%" with the
// share of the list before the group.
#pragma once

#include "service/base/kr5.h"
#include "service/scan/collect.h"
#include "service/scan/scan.h"

namespace kestrium::service {

// The kind of scan for Scan; `client` carries the profile and the credentials of the login.
ScanKind OneShotScan(Kr5Client client, CgminerCommandFn cgminer);

// The probe of one address.
awaitable<std::optional<nlohmann::json>> loginProbe(Kr5Client client, CgminerCommandFn cgminer, std::string address);

}  // namespace kestrium::service

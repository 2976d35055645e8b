// SPDX-License-Identifier: Apache-2.0
// The per-machine operations of the batch commands. Each takes one machine's address and gives
// whether the machine took the command (no reason is kept). They never fail in any other way.
//
// kr5 operations log in with the service profile (the credential settings) and send one command
// over HTTPS; krx operations run one shell command as root over SSH.
#pragma once

#include "service/services.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace kestrium::service {

using boost::asio::awaitable;

// The kr5 red LED switch, also used on its own by the LED handler: { "status": "<status>" },
// "1" for on and "0" for off.
inline constexpr std::string_view kRedLedPath = "/api/v1/systemInfo/setRedLedStatus";
std::string RedLedBody(std::string_view status);

// Work mode 0 with mask "0x0": the machine stops hashing.
awaitable<bool> Kr5Sleep(const Services& services, std::string ip);
// Work mode 0 with mask "0xf": every board hashes again.
awaitable<bool> Kr5WakeUp(const Services& services, std::string ip);
// An empty body, still declared as JSON.
awaitable<bool> Kr5Reboot(const Services& services, std::string ip);
// The red LED on and off.
awaitable<bool> Kr5Locate(const Services& services, std::string ip);
awaitable<bool> Kr5StopLocate(const Services& services, std::string ip);
// The LED goes off for a second and then on, so it ends up on whatever it was.
awaitable<bool> KrxLocate(const Services& services, std::string ip);
awaitable<bool> KrxStopLocate(const Services& services, std::string ip);

}  // namespace kestrium::service

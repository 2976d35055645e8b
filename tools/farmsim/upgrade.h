// SPDX-License-Identifier: Apache-2.0
// What follows a firmware image a kr5 machine accepted: the machine reboots (every port closed)
// for the reboot time and comes back with the firmware identity the image gives, unless its
// `upgrade` fault says otherwise (see machine.h).
#pragma once

#include "farm.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <string_view>

namespace kestrium::farmsim {

struct UpgradeSettings {
  std::uint32_t rebootSeconds = 60;
  // How fast a machine takes an image in, in megabits per second.
  std::uint32_t uploadMbps = 100;
};

// A "slowboot" machine takes this many times the reboot time.
inline constexpr unsigned kSlowbootFactor = 5;

// The identity an image gives: a first line "firmware VERSION" names the miner version, else the
// first 12 hex digits of the image's SHA-256 do; the build is "image <those 12 digits>".
FirmwareIdentity IdentityFromImage(std::string_view head, std::string_view sha256);

class Reboots {
 public:
  // `syncPorts` opens or closes a machine's ports as its state asks.
  Reboots(boost::asio::io_context& io, Farm& farm, UpgradeSettings settings,
          std::function<void(std::size_t)> syncPorts);

  const UpgradeSettings& settings() const { return settings_; }
  // Starts the reboot after an image that gives `identity`. A reset of the machine meanwhile
  // cancels its return.
  void Start(std::size_t machine, FirmwareIdentity identity);

 private:
  boost::asio::io_context& io_;
  Farm& farm_;
  UpgradeSettings settings_;
  std::function<void(std::size_t)> syncPorts_;
  std::uint64_t next_ = 1;
};

}  // namespace kestrium::farmsim

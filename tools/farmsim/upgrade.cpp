// SPDX-License-Identifier: Apache-2.0
#include "upgrade.h"

#include "connection.h"

namespace kestrium::farmsim {

// Derives a firmware identity from an image and plays out the reboot that installs it. Start marks
// the machine as rebooting, has its ports synced, and leaves a coroutine waiting on the io_context
// to bring it back. The reboot number stored in the machine ties each wait to its own reboot, so a
// stale one changes nothing.
FirmwareIdentity IdentityFromImage(std::string_view head, std::string_view sha256) {
  static constexpr std::string_view kMarker = "firmware ";
  const std::string_view digits = sha256.substr(0, 12);
  FirmwareIdentity identity{.miner = std::string(digits), .compileTime = "image " + std::string(digits)};
  if (head.starts_with(kMarker)) {
    const std::size_t end = head.find_first_of("\r\n");
    // The line end must lie within head and leave a version: "firmware 2.1\n" gives "2.1", while
    // "firmware \n" keeps the digits.
    if (end != std::string_view::npos && end > kMarker.size()) {
      identity.miner = std::string(head.substr(kMarker.size(), end - kMarker.size()));
    }
  }
  return identity;
}

Reboots::Reboots(boost::asio::io_context& io, Farm& farm, UpgradeSettings settings,
                 std::function<void(std::size_t)> syncPorts)
    : io_(io), farm_(farm), settings_(settings), syncPorts_(std::move(syncPorts)) {}

void Reboots::Start(std::size_t machine, FirmwareIdentity identity) {
  const std::uint64_t number = next_++;
  const UpgradeFault fault = farm_.With(machine, [&](Machine& m) {
    m.rebooting = true;
    m.rebootNumber = number;
    return m.faults.upgrade;
  });
  syncPorts_(machine);
  // A bricked machine gets no timer, so it stays marked as rebooting.
  if (fault == UpgradeFault::kBrick) return;
  const auto rebootTime = std::chrono::seconds(settings_.rebootSeconds) *
                          (fault == UpgradeFault::kSlowboot ? kSlowbootFactor : 1);
  // The values go in as parameters, which the coroutine frame keeps; captures would die with the
  // temporary lambda. This object must outlive the wait.
  Spawn(io_.get_executor(), [](Reboots& self, std::size_t machine, std::uint64_t number, UpgradeFault fault,
                               FirmwareIdentity identity, std::chrono::milliseconds rebootTime) -> asio::awaitable<void> {
    co_await Pause(rebootTime);
    const bool back = self.farm_.With(machine, [&](Machine& m) {
      // A later Start has replaced the number, so only the newest reboot ends the wait for the
      // machine.
      if (!m.rebooting || m.rebootNumber != number) return false;
      m.rebooting = false;
      ++m.rebootCount;
      m.uptime = 0;
      if (fault != UpgradeFault::kNoop) m.identity = std::move(identity);
      if (fault == UpgradeFault::kNohash) m.mhs5s = m.mhs5m = 0;
      return true;
    });
    if (back) self.syncPorts_(machine);
  }(*this, machine, number, fault, std::move(identity), rebootTime));
}

}  // namespace kestrium::farmsim

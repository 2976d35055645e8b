// SPDX-License-Identifier: Apache-2.0
#include "controller/miner/rollout_machines.h"

#include "controller/miner/kr5_controller.h"
#include "controller/miner/upgrade.h"
#include "service/reading/reading.h"
#include "service/scan/status.h"

namespace kestrium::controller {
namespace {

// Gives a rollout its two ways to reach a machine: Read looks at its state and firmware identity,
// and Transfer logs in and sends the image. Both draw on what the constructor stored, so login
// pair, keepSettings and image stay the same for every machine. FarmMachines builds the object and
// returns it behind the service interface.
class Machines final : public service::RolloutMachines {
 public:
  Machines(const service::Services& services, std::shared_ptr<const service::FirmwareImage> image,
           const service::RolloutRequest& request)
      : services_(services), image_(std::move(image)), keepSettings_(request.keepSettings),
        username_(request.username), password_(request.password) {}

  // Only a failed probe gives no look. When just the "version" command fails, the look is still
  // returned, with its identity worked out from a null version and the record's stats.
  boost::asio::awaitable<std::optional<service::RolloutLook>> Read(const std::string& ip) override {
    auto record = co_await service::probeAddress(services_, ip, service::CgminerErrors::kLeftOut,
                                                 service::ProbeLine::kQuiet);
    if (!record) co_return std::nullopt;
    const service::Reading reading = service::CarriedReading(*record);
    auto version = co_await cgminerApi(services_, ip, "version", "");
    service::RolloutLook look;
    look.type = record->value("type", "");
    // An unknown hash rate counts as not hashing, the same as a rate of 0.
    look.hashing = reading.hashRate5s && *reading.hashRate5s > 0;
    look.uptime = reading.uptime;
    look.identity = service::IdentityOf(version ? *version : nlohmann::json(), record->value("stats", nlohmann::json()));
    co_return look;
  }

  boost::asio::awaitable<common::Result<nlohmann::json>> Transfer(const std::string& ip) override {
    auto session = co_await service::Kr5Session::Login(
        ControllerKr5(services_, username_, password_, PairsTried::kOwnThenCredentialSets), ip);
    if (!session) co_return common::MakeError("Login failed: " + session.error().text);
    // The image is shared and const, so forward gets a copy of its file entry and the next machine
    // can use the same image.
    co_return co_await forward(*session, keepSettings_, image_->file);
  }

 private:
  // Held by reference: the services must outlive this object.
  const service::Services& services_;
  std::shared_ptr<const service::FirmwareImage> image_;
  std::string keepSettings_;
  std::string username_;
  std::string password_;
};

}  // namespace

std::shared_ptr<service::RolloutMachines> FarmMachines(const service::Services& services,
                                                       std::shared_ptr<const service::FirmwareImage> image,
                                                       const service::RolloutRequest& request) {
  return std::make_shared<Machines>(services, std::move(image), request);
}

}  // namespace kestrium::controller

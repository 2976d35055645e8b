// SPDX-License-Identifier: Apache-2.0
// A staged firmware rollout: one spooled image sent to many kr5 machines, the pilot first and
// then batches, each machine checked after its reboot, the whole stopped when too many fail.
//
// Each machine goes queued -> sending -> rebooting -> verifying -> updated, or ends "failed" with
// a reason ("refused: ...", "did not come back within ...", "came back on the same firmware",
// "not hashing after ...") or "skipped" (not a kr5 machine, not found, or the rollout stopped
// before its turn). At most `maxOffline` machines are between their first reading and their
// verdict at once. The phases: "pilot", "waiting" (for "continue" after the pilot), "batches",
// "paused", "stopped" (no new transfers; those in flight finish), "done".
//
// Controls: "continue" (after the pilot), "pause", "resume", "stop". A failure in the pilot stops
// the rollout, so no machine outside the pilot receives a byte of a bad image.
//
// The rollout runs as a lasting job of kind "rollout" (service/lasting/lasting_job.h) on the
// executor it is started on, and ends the job when its last machine has its verdict.
#pragma once

#include "common/result.h"
#include "service/lasting/lasting_job.h"
#include "service/rollout/plan.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrium::service {

inline constexpr std::string_view kRolloutKind = "rollout";

// A machine as the rollout reads it, before and after the transfer.
struct RolloutLook {
  std::string type;  // "kr5" or "krx"
  bool hashing = false;
  std::optional<double> uptime;  // seconds
  FirmwareIdentity identity;
};

// What the rollout does to the machines: the program reads and upgrades real ones.
class RolloutMachines {
 public:
  virtual ~RolloutMachines() = default;
  // The machine as a refresh reads it, with its firmware identity; nothing when it does not answer.
  virtual boost::asio::awaitable<std::optional<RolloutLook>> Read(const std::string& ip) = 0;
  // Logs in and sends the image; the machine's reply object, or why it could not be sent.
  virtual boost::asio::awaitable<common::Result<nlohmann::json>> Transfer(const std::string& ip) = 0;
};

struct RolloutTiming {
  // How often a rebooting machine is read, and a returned one until it hashes.
  std::chrono::milliseconds poll{1000};
  // The longest wait for a returned machine to hash (never longer than its come-back time).
  std::chrono::milliseconds hashWait{std::chrono::minutes(5)};
};

// Starts the rollout; `onEnd` runs once its job has ended.
std::shared_ptr<lasting::LastingJob> StartRollout(lasting::LastingJobs& jobs, boost::asio::any_io_executor executor,
                                                  RolloutRequest request, std::shared_ptr<RolloutMachines> machines,
                                                  RolloutTiming timing, std::function<void()> onEnd);

// "20 min", "90 s": how long a machine was given, in reasons.
std::string DurationText(std::chrono::milliseconds duration);

}  // namespace kestrium::service

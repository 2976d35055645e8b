// SPDX-License-Identifier: Apache-2.0
// A kestrium-farmsim process for a test: started on a range of loopback addresses, driven
// through its control API, stopped by PID when the object goes. Failures throw
// std::runtime_error with what went wrong, which GoogleTest reports as the test's failure.
//
// Every suite that starts one must hold the CTest resource lock "farm": the machines' ports
// (22, 80, 443, 4028) are fixed, so two farms on the same addresses cannot run at once.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrium::test {

struct FarmSimLayout {
  std::string first = "127.1.9.1";  // machines take consecutive addresses from here
  std::size_t kr5 = 0;              // kr5 machines come first,
  std::size_t krx = 0;              // then krx machines
  std::vector<std::string> options = {};  // more command-line options, e.g. {"--kr5-passwords", "a,b"}
};

class FarmSim {
 public:
  // Starts the farm and waits until every machine listens.
  explicit FarmSim(const FarmSimLayout& layout);
  ~FarmSim();
  FarmSim(const FarmSim&) = delete;
  FarmSim& operator=(const FarmSim&) = delete;

  // Address of the machine at `index`: kr5 machines are 0 .. kr5-1, krx machines follow.
  std::string Address(std::size_t index) const;
  std::uint16_t ControlPort() const { return controlPort_; }
  pid_t Pid() const { return pid_; }

  // A machine's whole state (see tools/farmsim/README.md), or all of them in address order.
  nlohmann::json Machine(const std::string& ip) const;
  nlohmann::json Machines() const;
  // Merge `patch` into a machine's state or faults; answers the machine's new state.
  nlohmann::json SetState(const std::string& ip, const nlohmann::json& patch) const;
  nlohmann::json SetFaults(const std::string& ip, const nlohmann::json& patch) const;
  // Factory state, faults off, records cleared: one machine, or the whole farm with its gauges.
  nlohmann::json ResetMachine(const std::string& ip) const;
  void Reset() const;
  // How many requests of `kind` the machine has received ("/api/v1/auth/login", "cgminer stats" ...).
  int RequestCount(const std::string& ip, const std::string& kind) const;
  // {"kr5Commands": {"current", "peak"}, "sshSessions": {...}}; ResetGauges restarts the peaks.
  nlohmann::json Gauges() const;
  void ResetGauges() const;
  // Moving values: {"step","everyMs","mhsPercent","temperature"}; SetDrift merges a patch,
  // StepDrift moves every machine one step now. Each answers the drift's new state.
  nlohmann::json Drift() const;
  nlohmann::json SetDrift(const nlohmann::json& patch) const;
  nlohmann::json StepDrift() const;

  // Sends one IP report datagram holding `payload` to 127.0.0.1:`port`, as a machine does.
  static void SendReport(const std::string& payload, std::uint16_t port);

 private:
  nlohmann::json call(const std::string& method, const std::string& path, const std::string& body = "") const;

  std::uint32_t first_ = 0;
  pid_t pid_ = -1;
  std::uint16_t controlPort_ = 0;
};

}  // namespace kestrium::test

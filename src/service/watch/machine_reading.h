// SPDX-License-Identifier: Apache-2.0
// What the watch keeps of one device record (see service/scan/status.h): its address, family and
// login, and the reading the record carries (service/reading/reading.h), not the cgminer replies
// themselves, so thousands of machines stay small.
#pragma once

#include "service/reading/reading.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kestrium::service {

struct MachineReading {
  std::string ip;
  std::string type;  // "kr5" or "krx"
  Reading figures{};
  // kr5: whether the machine took the factory login pair; nothing for krx machines, whose
  // statistics page is read without a login.
  std::optional<bool> defaultPassword{};
};

MachineReading ReadMachine(const nlohmann::json& record);

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "service/watch/machine_reading.h"

#include "common/text_cut.h"
#include "service/reading/limits.h"

namespace kestrium::service {
namespace {

using nlohmann::json;

std::string text(const json& record, const char* name) {
  const auto member = record.find(name);
  return member != record.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

MachineReading ReadMachine(const json& record) {
  MachineReading machine{.ip = text(record, "ip"),
                         .type = common::CutText(text(record, "type"), kMaxNameChars),
                         .figures = CarriedReading(record)};
  if (machine.type == "kr5") {
    const auto password = record.find("defaultPassword");
    machine.defaultPassword = password != record.end() && *password == true;
  }
  return machine;
}

}  // namespace kestrium::service

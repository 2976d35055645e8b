// SPDX-License-Identifier: Apache-2.0
// JSON text from outside: parsing never throws or crashes, a parsed value dumps without throwing
// and reads back as the same value, and every value has a text form.
#include "common/json_text.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void visit(const nlohmann::json& value) {
  (void)kestrium::common::TextForm(value);
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      (void)kestrium::common::MemberText(value, key);
      visit(member);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) visit(element);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrium::common;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string repaired = RepairUtf8(text);
  FUZZ_CHECK(RepairUtf8(repaired) == repaired);  // repairing is done once and for all

  auto parsed = ParseJson(text);
  auto object = ParseJsonObject(text);
  FUZZ_CHECK(bool(object) == (parsed && parsed->is_object()));
  if (!parsed) return 0;
  const std::string dumped = Dump(*parsed);
  auto again = ParseJson(dumped);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *parsed);
  FUZZ_CHECK(Dump(*again) == dumped);
  visit(*parsed);
  (void)MemberText(*parsed, "code");
  return 0;
}

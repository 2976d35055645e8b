// SPDX-License-Identifier: Apache-2.0
// A kr5 machine's reply body: either one JSON object (null reads as {}) whose "code" has a text
// form, or an error; never a crash or an exception.
#include "common/json_text.h"
#include "fuzz_check.h"
#include "service/base/device_reply.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply =
      kestrium::service::DecodeReplyObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) {
    FUZZ_CHECK(!reply.error().text.empty());
    return 0;
  }
  FUZZ_CHECK(reply->is_object());
  (void)kestrium::common::MemberText(*reply, "code");
  (void)kestrium::common::Dump(*reply);
  return 0;
}

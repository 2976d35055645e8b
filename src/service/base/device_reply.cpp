#include "service/base/device_reply.h"

#include "common/json_text.h"

namespace kestrium::service {

common::Result<nlohmann::json> DecodeReplyObject(std::string_view body) {
  constexpr std::string_view kWhiteSpace = " \t\r\n";
  const auto first = body.find_first_not_of(kWhiteSpace);
  if (first != std::string_view::npos && body.substr(first, body.find_last_not_of(kWhiteSpace) + 1 - first) == "null") {
    return common::Result<nlohmann::json>(boost::system::in_place_value, nlohmann::json::object());
  }
  return common::ParseJsonObject(body);
}

}  // namespace kestrium::service

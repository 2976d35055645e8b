// Reading a machine's reply body as a JSON object.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace kestrium::service {

// The body as a JSON object: the literal null reads as {}; anything else that is not one JSON
// object (an HTML page, an empty or cut-off body, an array) gives the decoder's error.
common::Result<nlohmann::json> DecodeReplyObject(std::string_view body);

}  // namespace kestrium::service

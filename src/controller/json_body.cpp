// SPDX-License-Identifier: Apache-2.0
#include "controller/json_body.h"

#include <string>

namespace kestrium::controller {

// Reads a request body as a JSON object: null becomes an empty object, so callers need no null
// case, and a body such as [1] aborts with "json: cannot unmarshal array into an object".
common::Result<nlohmann::json> BindObject(http::Context& ctx) {
  auto body = ctx.BindJson();
  if (!body) return body.error();
  if (body->is_null()) return common::Result<nlohmann::json>(boost::system::in_place_value, nlohmann::json::object());
  if (!body->is_object()) {
    ctx.AbortWithBadRequest();
    return common::MakeError("json: cannot unmarshal " + std::string(body->type_name()) + " into an object");
  }
  return body;
}

}  // namespace kestrium::controller

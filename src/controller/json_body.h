// SPDX-License-Identifier: Apache-2.0
// Request bodies that are free JSON objects, read member by member rather than into a record.
#pragma once

#include "common/result.h"
#include "http/context.h"

#include <nlohmann/json.hpp>

namespace kestrium::controller {

// Bind-or-abort for a free object: a body that is not JSON, or JSON other than an object or null,
// marks the answer 400 and gives the decoder's text. Null reads as an object without members.
common::Result<nlohmann::json> BindObject(http::Context& ctx);

}  // namespace kestrium::controller

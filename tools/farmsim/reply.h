// SPDX-License-Identifier: Apache-2.0
// Replies the machine sites share: JSON, HTML pages and redirects, and the web faults of a
// machine applied to them (a redirect elsewhere, HTML instead of JSON, another HTTP status, a
// bent JSON body, slowness, dripping).
#pragma once

#include "machine.h"
#include "site.h"

#include <nlohmann/json.hpp>

namespace kestrium::farmsim {

Response JsonReply(const nlohmann::ordered_json& body, unsigned status = 200);
Response HtmlReply(std::string html, unsigned status = 200);
Response RedirectReply(std::string location);

// `json` tells whether the reply is one of the machine's JSON answers: only those turn into HTML
// or get bent. The redirect, status, slowness and dripping apply to every reply.
Response WithWebFaults(const Faults& faults, Response reply, bool json);

}  // namespace kestrium::farmsim

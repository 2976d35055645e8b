// SPDX-License-Identifier: Apache-2.0
// The bearer token of a listener that serves holders of a token only.
#pragma once

#include <string_view>

namespace kestrium::http {

// True when `authorization` (the request's Authorization field) is "Bearer " (the scheme in any
// case) followed by exactly `token`; never for an empty token. The comparison takes the same time wherever the texts differ, so the answer's
// timing tells nothing of the token.
bool BearerMatches(std::string_view authorization, std::string_view token);

}  // namespace kestrium::http

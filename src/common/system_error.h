// SPDX-License-Identifier: Apache-2.0
// What a failure reported by the system (an errno value, as asio and curl give it) means to the
// callers that decide on it: the codes of common/result.h.
#pragma once

#include "common/result.h"

#include <boost/system/error_code.hpp>

namespace kestrium::common {

// kLocalResource for this computer running out of something (descriptors, buffers, memory, local
// ports), kTimedOut, kRefused for a peer that refused, reset or could not be reached; kOther for
// the rest and for no error.
ErrorCode CodeOf(const boost::system::error_code& ec);
// The same for an errno value.
ErrorCode CodeOfErrno(int value);

}  // namespace kestrium::common

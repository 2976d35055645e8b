// SPDX-License-Identifier: Apache-2.0
#include "service/scan/local_failure.h"

#include "common/system_error.h"

namespace kestrium::service {

// Both overloads test for the single code kLocalResource; a system error is first mapped to a
// common code by CodeOf.
bool IsLocalFailure(const boost::system::error_code& ec) {
  return common::CodeOf(ec) == common::ErrorCode::kLocalResource;
}

bool IsLocalFailure(const common::Error& error) { return error.code == common::ErrorCode::kLocalResource; }

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "site.h"

namespace kestrium::farmsim {

LastRequest LastRequestOf(const Request& r) {
  // Values go by position, so their order must match LastRequest's.
  return {r.method, r.target, r.contentType, r.cookie, r.authorization, r.body};
}

}  // namespace kestrium::farmsim

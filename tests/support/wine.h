// SPDX-License-Identifier: Apache-2.0
// Whether the test program runs under Wine, for the few behaviours Wine does not share with
// Windows (each use says which).
#pragma once

namespace kestrium::test {

bool RunningUnderWine();

}  // namespace kestrium::test

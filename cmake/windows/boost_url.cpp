// SPDX-License-Identifier: Apache-2.0
// Boost.URL's compiled part, for the Windows build (Debian ships it only for Linux).
#include <boost/url/src.hpp>

// SPDX-License-Identifier: Apache-2.0
#include "common/result.h"

#include <boost/throw_exception.hpp>

#include <stdexcept>

namespace boost::system {

// Raises an error nobody tested for as a std::runtime_error that carries its text; its code is not
// carried along.
void throw_exception_from_error(const kestrium::common::Error& e, const boost::source_location& loc) {
  boost::throw_exception(std::runtime_error(e.text), loc);
}

}  // namespace boost::system

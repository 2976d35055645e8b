// Errors as values across module boundaries: a result holds either a value or an error text.
// The texts are what the operator ends up reading inside failure envelopes.
#pragma once

#include <boost/system/result.hpp>

#include <string>
#include <utility>

namespace kestrium::common {

struct Error {
  std::string text;
};

template <class T>
using Result = boost::system::result<T, Error>;

inline Error MakeError(std::string text) { return Error{std::move(text)}; }

}  // namespace kestrium::common

namespace boost::system {
// Lets result<T, Error>::value() throw on an error: a bug path only, callers test has_value().
[[noreturn]] void throw_exception_from_error(const kestrium::common::Error& e,
                                             const boost::source_location& loc);
}  // namespace boost::system

// SPDX-License-Identifier: Apache-2.0
// Errors as values across module boundaries: a result holds either a value or an error. The code
// is what callers decide on; the text is what the operator ends up reading inside failure
// envelopes, and nothing decides on it.
#pragma once

#include <boost/system/result.hpp>

#include <string>
#include <utility>

namespace kestrium::common {

enum class ErrorCode {
  kOther,          // nothing a caller tells apart
  kLocalResource,  // this computer ran out of something: descriptors, buffers, memory, ports
  kRefused,        // the peer refused or reset the connection, or could not be reached
  kTimedOut,       // a time limit ran out
  kTls,            // the TLS handshake or the certificate exchange failed
  kHttpStatus,     // an HTTP status other than the one expected
  kUndecodable,    // a reply arrived whole and does not decode as what was expected
  kCutShort,       // the connection ended inside a reply
  kEmptyReply,     // the peer answered with nothing
  kTooLarge,       // a reply or request past its bound
  kLoginRefused,   // the machine refused the credentials
  kBadRequest,     // the request itself is wrong (an address list, a record, an option)
};

struct Error {
  ErrorCode code = ErrorCode::kOther;
  std::string text;
};

template <class T>
using Result = boost::system::result<T, Error>;

inline Error MakeError(std::string text) { return Error{ErrorCode::kOther, std::move(text)}; }
inline Error MakeError(ErrorCode code, std::string text) { return Error{code, std::move(text)}; }

}  // namespace kestrium::common

namespace boost::system {
// Lets result<T, Error>::value() throw on an error: a bug path only, callers test has_value().
[[noreturn]] void throw_exception_from_error(const kestrium::common::Error& e,
                                             const boost::source_location& loc);
}  // namespace boost::system

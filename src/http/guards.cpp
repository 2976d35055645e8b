// SPDX-License-Identifier: Apache-2.0
#include "http/guards.h"

#include "http/bearer.h"
#include "http/local_origin.h"
#include "http/router.h"

#include <algorithm>
#include <utility>

namespace kestrium::http {

// Turns single checks of a request's head into answers: each Check returns nothing to let the
// request go on, or the complete refusal. The rules themselves live in the bearer, local-origin
// and router code; the guards fetch the header fields and choose the status. PathGuard and
// MethodGuard keep a reference to the router, which must outlive them. MethodGuard does not test
// the target itself, so it belongs behind a guard that does.
BearerGuard::BearerGuard(std::string token) : token_(std::move(token)) {}

std::optional<Answer> BearerGuard::Check(const RequestHead& request) const {
  if (BearerMatches(request.Header("Authorization"), token_)) return std::nullopt;
  Answer refused = PlainAnswer(401, "401 unauthorized");
  refused.SetHeader("WWW-Authenticate", "Bearer");
  return refused;
}

std::optional<Answer> LocalOriginGuard::Check(const RequestHead& request) const {
  // The number of Host fields goes along with the value, because the value alone cannot show that
  // the field was repeated.
  const OriginHeaders origin{.host = request.Header("Host"),
                             .hostFields = request.FieldCount("Host"),
                             .origin = request.Header("Origin"),
                             .fetchSite = request.Header("Sec-Fetch-Site")};
  switch (CheckOrigin(origin, request.Bound())) {
    case Verdict::kAllowed:
      return std::nullopt;
    case Verdict::kBadRequest:
      return PlainAnswer(400, "400 bad request: Host given more than once");
    case Verdict::kForbidden:
      break;
  }
  return PlainAnswer(403, "403 forbidden");
}

std::optional<Answer> RefererGuard::Check(const RequestHead& request) const {
  if (RefererAllowed(request.Header("Referer"), request.Header("Host"), request.Bound())) return std::nullopt;
  return PlainAnswer(403, "403 forbidden");
}

std::optional<Answer> TargetGuard::Check(const RequestHead& request) const {
  if (request.TargetValid()) return std::nullopt;
  return PlainAnswer(400, "400 bad request target");
}

std::optional<Answer> PathGuard::Check(const RequestHead& request) const {
  // The target is tested first, since Path() means nothing for one that does not parse.
  if (request.TargetValid() && !routes_.MethodsAt(request.Path()).empty()) return std::nullopt;
  return PlainAnswer(404, kNotFoundText);
}

std::optional<Answer> MethodGuard::Check(const RequestHead& request) const {
  // A path without routes gives an empty list and would end as a 405 with an empty Allow; a
  // PathGuard earlier in the chain answers it with 404 instead.
  const auto methods = routes_.MethodsAt(request.Path());
  if (std::find(methods.begin(), methods.end(), request.Method()) != methods.end()) return std::nullopt;
  std::string allowed;
  for (const std::string_view method : methods) {
    // Puts the separator between names only: GET and POST give "GET, POST".
    if (!allowed.empty()) allowed += ", ";
    allowed += method;
  }
  Answer refused = PlainAnswer(405, "405 method not allowed");
  refused.SetHeader("Allow", std::move(allowed));
  return refused;
}

std::optional<Answer> NoBodyGuard::Check(const RequestHead& request) const {
  if (!request.HasBody()) return std::nullopt;
  return PlainAnswer(400, "400 a request body is not taken here");
}

}  // namespace kestrium::http

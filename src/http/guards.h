// SPDX-License-Identifier: Apache-2.0
// The guards listeners are made of (see guard.h); main/ puts each listener's chain together.
#pragma once

#include "http/guard.h"

#include <string>

namespace kestrium::http {

class Router;

// 401 (with "WWW-Authenticate: Bearer") unless the request carries "Authorization: Bearer
// <token>", compared in constant time.
class BearerGuard final : public Guard {
 public:
  explicit BearerGuard(std::string token);
  std::optional<Answer> Check(const RequestHead& request) const override;

 private:
  std::string token_;
};

// The local origin (local_origin.h): 400 for a Host given more than once, 403 for a foreign Host,
// Origin or Sec-Fetch-Site.
class LocalOriginGuard final : public Guard {
 public:
  std::optional<Answer> Check(const RequestHead& request) const override;
};

// 403 for a Referer that is not an address on the page's own origin.
class RefererGuard final : public Guard {
 public:
  std::optional<Answer> Check(const RequestHead& request) const override;
};

// 400 for a request target that does not parse.
class TargetGuard final : public Guard {
 public:
  std::optional<Answer> Check(const RequestHead& request) const override;
};

// "404 page not found" unless some route of `routes` has the path (a target that does not parse
// has none).
class PathGuard final : public Guard {
 public:
  explicit PathGuard(const Router& routes) : routes_(routes) {}
  std::optional<Answer> Check(const RequestHead& request) const override;

 private:
  const Router& routes_;
};

// 405, with "Allow" naming the methods routed at the path, unless the request's method is one.
class MethodGuard final : public Guard {
 public:
  explicit MethodGuard(const Router& routes) : routes_(routes) {}
  std::optional<Answer> Check(const RequestHead& request) const override;

 private:
  const Router& routes_;
};

// 400 for a request that carries a body.
class NoBodyGuard final : public Guard {
 public:
  std::optional<Answer> Check(const RequestHead& request) const override;
};

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// The route table: (method, full path) -> handler. Paths match exactly and case-sensitively.
#pragma once

#include "http/context.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::http {

// Joins a group prefix and a relative path with exactly one "/" between them:
// "/api/v1/" + "version" and "/ws" + "wsCIDR" give "/api/v1/version" and "/ws/wsCIDR".
std::string JoinPaths(std::string_view prefix, std::string_view relativePath);

class Router {
 public:
  // A second handler for the same method and path is a programming error: throws.
  void Add(std::string_view method, std::string path, Handler handler);
  // Null when no route has this method and path.
  const Handler* Find(std::string_view method, std::string_view path) const;
  // The methods with a route at `path`, in alphabetical order; none when no route has it.
  std::vector<std::string_view> MethodsAt(std::string_view path) const;

 private:
  std::map<std::pair<std::string, std::string>, Handler> routes_;
};

}  // namespace kestrium::http

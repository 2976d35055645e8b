// SPDX-License-Identifier: Apache-2.0
#include "http/router.h"

#include "http/server.h"

#include <stdexcept>

namespace kestrium::http {

// Keeps the handlers in an ordered map keyed by method and full path, and offers groups that
// prepend a prefix before adding to it. A group refers to the engine's router instead of owning
// it, so it must not outlive the engine. An empty relative path yields the prefix unchanged, and
// "/api/" with "/version" loses one slash to give "/api/version".
std::string JoinPaths(std::string_view prefix, std::string_view relativePath) {
  if (relativePath.empty()) return std::string(prefix);
  std::string joined(prefix);
  if (joined.ends_with('/') && relativePath.starts_with('/')) {
    relativePath.remove_prefix(1);
  } else if (!joined.ends_with('/') && !relativePath.starts_with('/')) {
    joined += '/';
  }
  joined += relativePath;
  return joined;
}

void Router::Add(std::string_view method, std::string path, Handler handler) {
  auto [it, added] = routes_.try_emplace({std::string(method), std::move(path)}, std::move(handler));
  if (!added) {
    // The path argument may already be moved from here, so the message takes both names from the
    // key in the map.
    throw std::logic_error("route registered twice: " + it->first.first + " " + it->first.second);
  }
}

const Handler* Router::Find(std::string_view method, std::string_view path) const {
  auto it = routes_.find(std::pair{std::string(method), std::string(path)});
  // The pointer leads into the map's node, which later Add calls do not move.
  return it == routes_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> Router::MethodsAt(std::string_view path) const {
  std::vector<std::string_view> methods;
  for (const auto& [route, handler] : routes_) {
    // The key starts with the method, so equal paths are scattered through the map and the whole
    // table is scanned. The views point into the keys and live as long as the router.
    if (route.second == path) methods.push_back(route.first);
  }
  return methods;
}

RouteGroup::RouteGroup(Router& router, std::string prefix)
    : router_(router), prefix_(std::move(prefix)) {}

RouteGroup& RouteGroup::Get(std::string_view relativePath, Handler handler) {
  router_.Add("GET", JoinPaths(prefix_, relativePath), std::move(handler));
  return *this;
}

RouteGroup& RouteGroup::Post(std::string_view relativePath, Handler handler) {
  router_.Add("POST", JoinPaths(prefix_, relativePath), std::move(handler));
  return *this;
}

Engine::Engine(common::LineSink& lines) : lines_(lines), router_(std::make_unique<Router>()) {}
Engine::~Engine() = default;

RouteGroup Engine::Group(std::string prefix) { return RouteGroup(*router_, std::move(prefix)); }

void Engine::ServeFiles(std::shared_ptr<const FileSystem> files) { files_ = std::move(files); }

Router& Engine::router() { return *router_; }
const Router& Engine::router() const { return *router_; }
const FileSystem* Engine::files() const { return files_.get(); }

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
#include "http/local_origin.h"

#include "http/header_text.h"

#include <boost/url/parse.hpp>

namespace kestrium::http {
namespace {

// The Host forms this server answers to: its bound address, or localhost with the bound port.
bool ownHost(std::string_view host, const boost::asio::ip::tcp::endpoint& bound) {
  // The port must be spelled out: a Host of plain "localhost" does not match, even when the bound
  // port is 80.
  return EqualsIgnoringCase(host, HostPort(bound)) || EqualsIgnoringCase(host, "localhost:" + std::to_string(bound.port()));
}

}  // namespace

std::string HostPort(const boost::asio::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  if (endpoint.address().is_v6()) return "[" + address + "]:" + port;
  return address + ":" + port;
}

bool OriginAllowed(std::string_view origin, std::string_view host,
                   const boost::asio::ip::tcp::endpoint& bound) {
  if (origin.empty()) return true;
  constexpr std::string_view kScheme = "http://";
  // Host is checked against the bound address first; otherwise a foreign name sent as both Host
  // and Origin would match itself.
  return ownHost(host, bound) && origin.starts_with(kScheme) &&
         EqualsIgnoringCase(origin.substr(kScheme.size()), host);
}

Verdict CheckOrigin(const OriginHeaders& headers, const boost::asio::ip::tcp::endpoint& bound) {
  if (headers.hostFields > 1) return Verdict::kBadRequest;
  const bool fetchSiteAllowed = headers.fetchSite.empty() || EqualsIgnoringCase(headers.fetchSite, "none") ||
                                EqualsIgnoringCase(headers.fetchSite, "same-origin");
  const bool allowed =
      ownHost(headers.host, bound) && OriginAllowed(headers.origin, headers.host, bound) && fetchSiteAllowed;
  return allowed ? Verdict::kAllowed : Verdict::kForbidden;
}

bool RefererAllowed(std::string_view referer, std::string_view host, const boost::asio::ip::tcp::endpoint& bound) {
  if (referer.empty()) return true;
  // parse_uri requires a scheme, so a relative Referer such as "/page" is refused.
  const auto url = boost::urls::parse_uri(referer);
  if (!url || url->has_userinfo() || !url->has_authority()) return false;
  const std::string origin = std::string(url->scheme()) + "://" + std::string(url->encoded_host_and_port());
  return OriginAllowed(origin, host, bound);
}

}  // namespace kestrium::http

#include "http/local_origin.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace kestrium::http {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The Host forms this server answers to: its bound address, or localhost with the bound port.
bool ownHost(std::string_view host, const boost::asio::ip::tcp::endpoint& bound) {
  return iequals(host, HostPort(bound)) || iequals(host, "localhost:" + std::to_string(bound.port()));
}

// No Referer, or an absolute address whose origin (scheme, host and port) is allowed as an Origin.
// One that does not parse, or that names credentials, is not the page's own.
bool refererAllowed(std::string_view referer, std::string_view host, const boost::asio::ip::tcp::endpoint& bound) {
  if (referer.empty()) return true;
  const auto url = boost::urls::parse_uri(referer);
  if (!url || url->has_userinfo() || !url->has_authority()) return false;
  const std::string origin = std::string(url->scheme()) + "://" + std::string(url->encoded_host_and_port());
  return OriginAllowed(origin, host, bound);
}

}  // namespace

std::string HostPort(const boost::asio::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  if (endpoint.address().is_v6()) return "[" + address + "]:" + port;
  return address + ":" + port;
}

bool OriginAllowed(std::string_view origin, std::string_view host,
                   const boost::asio::ip::tcp::endpoint& bound) {
  if (origin.empty()) return true;
  constexpr std::string_view kScheme = "http://";
  return ownHost(host, bound) && origin.starts_with(kScheme) &&
         iequals(origin.substr(kScheme.size()), host);
}

Verdict CheckRequest(const OriginHeaders& headers, const boost::asio::ip::tcp::endpoint& bound) {
  if (headers.hostFields > 1) return Verdict::kBadRequest;
  const bool fetchSiteAllowed = headers.fetchSite.empty() || iequals(headers.fetchSite, "none") ||
                                iequals(headers.fetchSite, "same-origin");
  const bool allowed = ownHost(headers.host, bound) &&
                       OriginAllowed(headers.origin, headers.host, bound) && fetchSiteAllowed &&
                       refererAllowed(headers.referer, headers.host, bound);
  return allowed ? Verdict::kAllowed : Verdict::kForbidden;
}

}  // namespace kestrium::http

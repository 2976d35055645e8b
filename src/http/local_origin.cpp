#include "http/local_origin.h"

#include <algorithm>
#include <cctype>

namespace kestrium::http {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string HostPort(const boost::asio::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  if (endpoint.address().is_v6()) return "[" + address + "]:" + port;
  return address + ":" + port;
}

bool OriginAllowed(std::string_view origin, const boost::asio::ip::tcp::endpoint& bound) {
  return origin.empty() || origin == "http://" + HostPort(bound);
}

bool RequestAllowed(const OriginHeaders& headers, const boost::asio::ip::tcp::endpoint& bound) {
  std::string localhost = "localhost:";
  localhost += std::to_string(bound.port());
  const bool ownHost = iequals(headers.host, HostPort(bound)) || iequals(headers.host, localhost);
  return ownHost && OriginAllowed(headers.origin, bound) &&
         !iequals(headers.fetchSite, "cross-site");
}

}  // namespace kestrium::http

// The local-origin rules of a loopback server. Web pages open in the operator's browser may
// send requests to it (cross-site requests, DNS rebinding); only the server's own page and
// clients that send no Origin (command-line tools) are served.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <string_view>

namespace kestrium::http {

// "127.0.0.1:38762", or "[::1]:38762" for IPv6.
std::string HostPort(const boost::asio::ip::tcp::endpoint& endpoint);

// No Origin, or exactly the origin of the page this server serves: "http://" + HostPort(bound).
bool OriginAllowed(std::string_view origin, const boost::asio::ip::tcp::endpoint& bound);

struct OriginHeaders {
  std::string_view host{};
  std::string_view origin{};
  std::string_view fetchSite{};  // Sec-Fetch-Site
};
// Host is the bound address or "localhost" with the bound port, the Origin is allowed, and the
// browser does not call the request cross-site.
bool RequestAllowed(const OriginHeaders& headers, const boost::asio::ip::tcp::endpoint& bound);

}  // namespace kestrium::http

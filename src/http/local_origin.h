// SPDX-License-Identifier: Apache-2.0
// The local-origin rules of a loopback server. Web pages open in the operator's browser may
// send requests to it (cross-site requests, DNS rebinding, pages on other ports of the same
// address); only the server's own page and command-line clients, which send no Origin and no
// Referer, are served.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrium::http {

// "127.0.0.1:38762", or "[::1]:38762" for IPv6.
std::string HostPort(const boost::asio::ip::tcp::endpoint& endpoint);

// No Origin, or exactly the origin of the page this server serves under the Host the request
// names: "http://127.0.0.1:38762" with Host 127.0.0.1:38762, "http://localhost:38762" with Host
// localhost:38762 (both or neither).
bool OriginAllowed(std::string_view origin, std::string_view host,
                   const boost::asio::ip::tcp::endpoint& bound);

struct OriginHeaders {
  std::string_view host{};
  std::size_t hostFields = 1;  // how many Host fields the request carries
  std::string_view origin{};
  std::string_view fetchSite{};  // Sec-Fetch-Site
};

enum class Verdict {
  kAllowed,
  kBadRequest,  // 400: a Host field given more than once
  kForbidden,   // 403
};
// Allowed when Host is the bound address or "localhost" with the bound port, the Origin is
// allowed for that Host, and Sec-Fetch-Site is absent, "none" or "same-origin" (a browser marks
// a request from a page on another port of this address "same-site").
Verdict CheckOrigin(const OriginHeaders& headers, const boost::asio::ip::tcp::endpoint& bound);

// No Referer, or an absolute address whose origin (scheme, host and port) is allowed as an Origin
// under `host`; one that does not parse, or that names credentials, is not the page's own. The
// Referer matters for browsers that send neither Origin nor Fetch Metadata on a plain GET, such as
// a link followed from another site.
bool RefererAllowed(std::string_view referer, std::string_view host, const boost::asio::ip::tcp::endpoint& bound);

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// HTTP/1.1 and HTTPS serving for the machine sites and the control API. The only file that
// includes Beast: keep it that way, a Beast translation unit is slow and heavy to compile.
#pragma once

#include "site.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace kestrium::farmsim {

// Serves requests on one connection until the peer leaves, a limit passes, or the site's
// machine falls silent. Replies keep the connection open when the client asks for it.
boost::asio::awaitable<void> ServeHttp(boost::asio::ip::tcp::socket socket, Site& site);
boost::asio::awaitable<void> ServeHttps(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                                        Site& site);

}  // namespace kestrium::farmsim

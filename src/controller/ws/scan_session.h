// SPDX-License-Identifier: Apache-2.0
// The WebSocket scan sessions of the page: GET /ws/wsRangeScan, GET /ws/wsCIDR and GET /ws/wsRefresh.
//
// A session upgrades (a foreign Origin gets 403), reads one request message, scans the addresses
// of the request that "ipFirst" names first and then the rest, sends one progress message per
// group of up to 100 addresses in the request's message type, and drops the connection without a
// close frame. It never reads again, so it learns that the page left only when a send fails: that
// ends the part being scanned, and the other part still runs up to its first send.
//
//   wsRangeScan: {"ip1" ... "ip6": integers, "ipFirst": [addresses]}, ip1.ip2.ip3.ip4 to
//                ip1.ip2.ip5.ip6 (either end first); a value outside 0..255 scans nothing.
//   wsCIDR:      {"host": "a.b.c.d/n", "ipFirst": [addresses]}; a block that does not parse ends
//                the session silently, one over 65,536 addresses ends it with a line on stdout.
//   Either takes "fast": true for the fast scan: the same messages, in the same order (see
//   service/scan/fast_scan.h); at the first failed send no new address starts.
//
// GET /ws/wsRefresh re-reads the machines the page already holds: {"ips": [addresses]}, 1 to
// 65,536 dotted IPv4 texts, an address named twice read once (at its first place). It is the
// fast scan of that list in request order, with no priority part: the same records, lines and
// progress, one message per 100 addresses, whose data also names the group's addresses that
// yielded no record: {"devices":[records],"offline":[addresses],"progress":p}. A request that is
// not such a list ends the session with the "parase parameter failed" line and no message.
//
// Lines on stdout (the context's lines): "parase parameter failed: <decoder's error>" (no line end) for a request that
// does not decode, "total ip num: <n>", and the per-group and per-address lines of the scan.
#pragma once

#include "http/context.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>

namespace kestrium::controller {

boost::asio::awaitable<void> WSRangeScan(const service::Services& services, http::Context& ctx);
boost::asio::awaitable<void> WSCIDRScan(const service::Services& services, http::Context& ctx);
boost::asio::awaitable<void> WSRefresh(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

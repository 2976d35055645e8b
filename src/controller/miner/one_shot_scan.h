// SPDX-License-Identifier: Apache-2.0
// The one-shot scans for HTTP clients other than the page: the whole scan inside one request,
// answered once every address is probed.
//
//   GET /api/v1/CIDRScan?host=a.b.c.d/n
//   GET /api/v1/rangeScan?ip1=..&ip6=..   (decimal integers, optional sign)
//
// Either takes fast=true for the fast scan (same answer, see service/scan/fast_scan.h).
//
// Answers {"code":200,"data":[records] or null when nothing was found,"message":"OK"};
// "something error: <hosts' error>" for a block that does not parse (or is over 65,536
// addresses), "wrong parameter" for a range value that is absent or not an integer.
//
// Unlike the page's scans, a machine counts as found only when a kr5 login with the default
// credentials (common::DefaultCredentials: admin/tulex unless the environment says otherwise,
// whatever setAuthInfo stored) succeeds, so krx machines are never
// listed; its record is {"ip", "tempAndSpeed" (the reply's data whole, when it answered),
// "stats", "summary", "pools", "devdetails" (one attempt each, see service::CompleteRecord),
// "reading"}. The
// controller profile's limits apply (a login may take up to 600 s). Progress goes to stdout only.
#pragma once

#include "http/context.h"
#include "service/services.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kestrium::controller {

boost::asio::awaitable<void> CIDRScan(const service::Services& services, http::Context& ctx);
boost::asio::awaitable<void> RangeScan(const service::Services& services, http::Context& ctx);

// The whole list through the scan path (service::OneShotScan), fast or normal: "total ip num" and
// a "Scan from .. to .., progress: p%" line per group on stdout. The records in address order, or
// null when nothing was found.
boost::asio::awaitable<nlohmann::json> scan(const service::Services& services, std::vector<std::string> list,
                                            bool fast);

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// Handlers about the operator's own computer: version, local network, opening a page, and the
// device credentials that later logins use.
#pragma once

#include "http/context.h"
#include "service/services.h"

namespace kestrium::controller {

using boost::asio::awaitable;

// GET /api/v1/version: {"version": "V0.3.6-20220713"}.
awaitable<void> Version(const service::Services& services, http::Context& ctx);
// GET /api/v1/netInfo: the first suitable local subnet {"end", "ones", "start"}, or null.
awaitable<void> NetInfo(const service::Services& services, http::Context& ctx);
// GET /api/v1/open?address=...: opens an http:// or https:// address in the default browser.
awaitable<void> Open(const service::Services& services, http::Context& ctx);
// POST /api/v1/setAuthInfo {"username", "password"}: replaces the device credentials.
awaitable<void> SetAuthInfo(const service::Services& services, http::Context& ctx);
// POST /api/v1/setAuthList {"list": [{"username", "password"}, ...]}: replaces the further pairs
// kr5 logins try (at most common::kMaxCredentialList, each exactly two texts). Anything else
// answers the failure envelope "wrong credential list: <why>" and keeps the list as it was; a body
// that does not decode answers 400 "get parameter error:<why>".
awaitable<void> SetAuthList(const service::Services& services, http::Context& ctx);

}  // namespace kestrium::controller

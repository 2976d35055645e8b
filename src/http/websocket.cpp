// SPDX-License-Identifier: Apache-2.0
#include "http/websocket.h"

#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>

namespace kestrium::http {
namespace {

// base64 of 16 bytes: 22 alphabet characters and "==".
bool isSecKey(std::string_view key) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 16 bytes are five groups of three and one byte over: 20 characters, 2 more and "==". The
  // length is tested first, so begin() + 22 stays inside the key.
  return key.size() == 24 && key.ends_with("==") &&
         std::all_of(key.begin(), key.begin() + 22,
                     [&](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

}  // namespace

bool IsWebSocketHandshake(const WsRequest& request) {
  namespace bhttp = boost::beast::http;
  // Beast writes HTTP/1.1 as 11. The token lists match one entry regardless of case, so
  // "keep-alive, Upgrade" passes; an absent field reads as empty and fails.
  return request.version() == 11 && request.method() == bhttp::verb::get &&
         request.count(bhttp::field::host) > 0 &&
         bhttp::token_list{request[bhttp::field::connection]}.exists("upgrade") &&
         bhttp::token_list{request[bhttp::field::upgrade]}.exists("websocket") &&
         isSecKey(request[bhttp::field::sec_websocket_key]) &&
         request[bhttp::field::sec_websocket_version] == "13";
}

}  // namespace kestrium::http

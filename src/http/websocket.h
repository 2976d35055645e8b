// The WebSocket side of the server (Beast; only the server's own sources include this).
#pragma once

#include "http/context.h"

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <memory>

namespace kestrium::http {

using WsRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// A valid RFC 6455 opening handshake: GET over HTTP/1.1 with Host, "Connection: upgrade",
// "Upgrade: websocket", a 16-byte Sec-WebSocket-Key and Sec-WebSocket-Version 13.
bool IsWebSocketHandshake(const WsRequest& request);

// Answers 101 to a checked handshake and takes over the stream. No subprotocol, no compression,
// client messages bounded by kMaxWsMessageBytes.
awaitable<Result<std::shared_ptr<WsConnection>>> AcceptWebSocket(boost::beast::tcp_stream stream,
                                                                 const WsRequest& request);

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
#include "http_server.h"

#include "connection.h"
#include "limits.h"
#include "reply_shape.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <iostream>

namespace kestrium::farmsim {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using asio::as_tuple;
using asio::use_awaitable;

using HeadParser = http::request_parser<http::empty_body>;

// Copies out what the sites need, since the parser is later moved into a body reader. A header
// that was not sent becomes an empty text; the body is filled in by readBody.
Request requestOf(const http::request_header<>& head) {
  Request r;
  r.method = std::string(head.method_string());
  r.target = std::string(head.target());
  const std::size_t question = r.target.find('?');
  // Without a question mark `question` is npos, and substr then takes the whole target. "/a?b=1"
  // splits into "/a" and "b=1".
  r.path = r.target.substr(0, question);
  r.query = question == std::string::npos ? "" : r.target.substr(question + 1);
  r.contentType = std::string(head[http::field::content_type]);
  r.cookie = std::string(head[http::field::cookie]);
  r.authorization = std::string(head[http::field::authorization]);
  r.host = std::string(head[http::field::host]);
  r.origin = std::string(head[http::field::origin]);
  r.fetchSite = std::string(head["Sec-Fetch-Site"]);
  return r;
}

Response plainStatus(unsigned status) {
  Response reply;
  reply.status = status;
  reply.contentType = "text/plain";
  reply.body = std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\n";
  return reply;
}

// A site's failure is a bug of the simulator: report it and answer 500, the server goes on.
template <class F>
Response guarded(F&& handle) {
  // Covers only the site's answer; read and write errors come back as error codes and end the
  // connection instead.
  try {
    return handle();
  } catch (const std::exception& e) {
    std::cerr << "kestrium-farmsim: request failed: " << e.what() << std::endl;
    return plainStatus(500);
  }
}

// Sends the header and the body separately: Beast writes a head with an empty body, then
// WriteShaped sends the bytes at the reply's own pace.
template <class Stream>
asio::awaitable<boost::system::error_code> writeReply(Stream& stream, const Response& reply, bool keepAlive) {
  http::response<http::empty_body> head{static_cast<http::status>(reply.status), 11};
  head.set(http::field::server, "lighttpd/1.4.55");
  head.set(http::field::content_type, reply.contentType);
  // Inserted rather than set, so a name given twice, such as Set-Cookie, goes out as two lines.
  for (const auto& [name, value] : reply.headers) head.insert(name, value);
  head.keep_alive(keepAlive);
  // Shaping comes before the header is written because Content-Length must count the shaped bytes,
  // not those of the original body.
  const Shaped body = ShapeJsonObject(reply.body, reply.shape);
  head.content_length(body.Size());
  http::response_serializer<http::empty_body> serializer{head};
  auto [ec, n] = co_await http::async_write_header(stream, serializer, as_tuple(use_awaitable));
  if (ec) co_return ec;
  co_return co_await WriteShaped(stream, body, reply.drip);
}

// Reads the body piece by piece into the site's sink; false when the body did not arrive whole.
template <class Stream>
asio::awaitable<bool> streamBody(Stream& stream, beast::flat_buffer& buffer, HeadParser& head,
                                 BodySink& sink) {
  // Takes over the header already parsed, along with its place in the stream; `head` must not be
  // used after this.
  http::request_parser<http::buffer_body> parser{std::move(head)};
  parser.body_limit(kMaxFirmwareBody);
  std::vector<char> piece(kStreamChunk);
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t rate = sink.BytesPerSecond();
  std::uint64_t received = 0;
  while (!parser.is_done()) {
    // The parser moves this pointer on and lowers the size as it fills the piece, so both are set
    // again on each turn.
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    // The limit applies to each piece, so a long upload may take longer than this in total.
    beast::get_lowest_layer(stream).expires_after(kReadLimit);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, as_tuple(use_awaitable));
    // need_buffer says that the piece is full and more is to come; it is not a failure.
    if (ec && ec != http::error::need_buffer) co_return false;
    // `size` now holds the room left over, so the difference is what arrived.
    const std::size_t got = piece.size() - parser.get().body().size;
    sink.Write(std::string_view(piece.data(), got));
    received += got;
    if (rate > 0) {
      // Reads no faster than the machine takes bytes in: the sender waits on a full socket.
      const auto due = start + std::chrono::microseconds(received * 1'000'000 / rate);
      // Paced from the start of the upload, so a late wake-up is made good on later pieces. At
      // 1,000,000 bytes a second, 500,000 bytes are due after 500 ms; if 200 ms have passed, the
      // pause is 300 ms.
      co_await Pause(std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()));
    }
  }
  co_return true;
}

template <class Stream>
asio::awaitable<bool> readBody(Stream& stream, beast::flat_buffer& buffer, HeadParser& head,
                               Request& request) {
  http::request_parser<http::string_body> parser{std::move(head)};
  // Replaces the wide limit set while the header was read; a longer body makes the read fail.
  parser.body_limit(kMaxRequestBody);
  beast::get_lowest_layer(stream).expires_after(kReadLimit);
  auto [ec, n] = co_await http::async_read(stream, buffer, parser, as_tuple(use_awaitable));
  if (ec) co_return false;
  request.body = std::move(parser.get().body());
  co_return true;
}

template <class Stream>
asio::awaitable<void> serveRequests(Stream& stream, Site& site) {
  auto& tcp = beast::get_lowest_layer(stream);
  // Outlives each request, because a read may take in the start of the next one, which the next
  // turn then parses from here.
  beast::flat_buffer buffer;
  for (;;) {
    HeadParser head;
    head.header_limit(kMaxRequestHeader);
    head.body_limit(kMaxFirmwareBody);  // the real limit is set once the site is known
    tcp.expires_after(kIdleLimit);
    auto [ec, n] = co_await http::async_read_header(stream, buffer, head, as_tuple(use_awaitable));
    // An offline machine closes without a reply, even though a whole header has come in.
    if (ec || site.Offline()) co_return;
    if (site.Silent()) {
      // The idle limit would otherwise still apply to the stream that is to be held open.
      tcp.expires_never();
      co_await HoldSilently(tcp.socket());
      co_return;
    }
    // This and `keepAlive` must be taken before a body reader moves the parser away.
    Request request = requestOf(head.get());
    const bool keepAlive = head.get().keep_alive();
    // Such a client holds its body back until it is told to go on, so this must go out before the
    // body is read.
    if (beast::iequals(head.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> proceed{http::status::continue_, 11};
      tcp.expires_after(kWriteLimit);
      if (auto [wec, wn] = co_await http::async_write(stream, proceed, as_tuple(use_awaitable)); wec)
        co_return;
    }

    Response reply;
    // Asked first, so that an upload the site wants to stream is not held to the smaller limit for
    // ordinary bodies.
    if (auto sink = site.OpenStream(request)) {
      if (!co_await streamBody(stream, buffer, head, *sink)) co_return;
      reply = guarded([&] { return sink->Finish(); });
    } else if (head.content_length().value_or(0) > kMaxRequestBody) {
      // Judged by the declared length. A chunked body declares none, counts as 0 here and meets
      // the same limit in readBody.
      reply = plainStatus(413);
      tcp.expires_after(kWriteLimit);
      // The body is still unread and would be taken for the next request, so the connection cannot
      // be kept.
      co_await writeReply(stream, reply, false);
      co_return;
    } else {
      if (!co_await readBody(stream, buffer, head, request)) co_return;
      reply = guarded([&] { return site.Handle(request); });
    }

    co_await Pause(reply.delay);
    // Set after the pause, so the reply's delay does not use up the time for writing.
    tcp.expires_after(kWriteLimit);
    // A padded reply ends the connection, whatever the client asked for.
    const bool keepOpen = keepAlive && reply.shape.padTo == 0;
    const auto wec = co_await writeReply(stream, reply, keepOpen);
    // Runs even if the write failed, so an accepted upgrade still reboots the machine when the
    // client has gone.
    if (reply.afterWritten) reply.afterWritten();
    if (wec || !keepOpen) co_return;
  }
}

}  // namespace

// The site is held by reference and must outlive the connection.
asio::awaitable<void> ServeHttp(asio::ip::tcp::socket socket, Site& site) {
  beast::tcp_stream stream(std::move(socket));
  co_await serveRequests(stream, site);
  // The peer may have closed already, so a failure here changes nothing.
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> ServeHttps(asio::ip::tcp::socket socket, asio::ssl::context& tls, Site& site) {
  beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), tls);
  beast::get_lowest_layer(stream).expires_after(kHandshakeLimit);
  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_tuple(use_awaitable));
  // Leaves before TlsAccepted, so a failed handshake is not counted.
  if (ec) co_return;
  site.TlsAccepted();
  co_await serveRequests(stream, site);
  // The serving loop may have left the limit switched off or used up, and the TLS shutdown waits
  // for the peer.
  beast::get_lowest_layer(stream).expires_after(kHandshakeLimit);
  co_await stream.async_shutdown(as_tuple(use_awaitable));
}

}  // namespace kestrium::farmsim

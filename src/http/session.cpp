// The listener and the HTTP/1.1 connections: one coroutine per connection, requests read one
// after the other (keep-alive), each passed through the middleware chain.
#include "common/json_text.h"
#include "http/form_receiver.h"
#include "http/limits.h"
#include "http/local_origin.h"
#include "http/multipart_parser.h"
#include "http/request_log.h"
#include "http/router.h"
#include "http/server.h"
#include "http/static_files.h"
#include "http/websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cstdio>
#include <vector>

namespace kestrium::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace urls = boost::urls;
using asio::ip::tcp;
using boost::system::error_code;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kJsonType = "application/json; charset=utf-8";

using HeaderParser = bhttp::request_parser<bhttp::empty_body>;

bool iequals(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

Answer plainAnswer(int status, std::string_view text) {
  Answer answer;
  answer.status = status;
  answer.SetHeader("Content-Type", std::string(kPlainText));
  answer.body = text;
  return answer;
}

// What is left of a request once its context is gone (and with it any upload spool).
struct Outcome {
  Answer answer;
  bool upgraded = false;
  bool broken = false;       // the connection failed while reading: nothing can be answered
  bool keepAlive = false;
  bool bodyUnread = false;   // part of the request body is still on the wire
};

class RequestContext final : public Context {
 public:
  RequestContext(beast::tcp_stream& stream, beast::flat_buffer& buffer, HeaderParser& parser,
                 const tcp::endpoint& bound)
      : stream_(stream), buffer_(buffer), parser_(parser), bound_(bound),
        request_(parser.get()), bodyDone_(parser.is_done()) {
    const std::string_view target = request_.target();
    auto url = urls::parse_origin_form(target);
    if (!url) url = urls::parse_uri(target);
    if (url) {
      url_ = *url;
      path_ = url_.path();
      targetValid_ = true;
    }
  }

  // Context.
  std::string_view Method() const override { return request_.method_string(); }
  std::string_view Path() const override { return path_; }

  std::optional<std::string> Query(std::string_view key) const override {
    // Forms and the page's URLSearchParams write a blank as "+".
    const auto params = url_.params(urls::encoding_opts(/*space_as_plus=*/true));
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return std::string((*it).value);
  }

  std::string_view Header(std::string_view name) const override { return request_[name]; }

  Result<nlohmann::json> BindJson() override {
    // The parser would stop at a NUL byte and take what comes before it as the whole body.
    if (const std::size_t nul = body_.find('\0'); nul != std::string::npos) {
      AbortWithBadRequest();
      return common::MakeError("invalid JSON: NUL byte at offset " + std::to_string(nul));
    }
    if (auto depth = common::CheckJsonDepth(body_); !depth) {
      AbortWithBadRequest();
      return depth.error();
    }
    try {
      return Result<nlohmann::json>(boost::system::in_place_value, nlohmann::json::parse(body_));
    } catch (const nlohmann::json::exception& e) {
      AbortWithBadRequest();
      return common::MakeError(e.what());
    }
  }

  void AbortWithBadRequest() override {
    badRequest_ = true;
    answer_.status = 400;
  }

  awaitable<Result<MultipartForm>> Multipart() override {
    if (!form_) form_ = co_await receiveForm();
    co_return *form_;
  }

  void Json(int status, const nlohmann::json& body) override {
    Text(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
         std::string(kJsonType));
  }

  void Text(int status, std::string body, std::string contentType) override {
    answer_ = Answer{};
    answer_.status = badRequest_ ? 400 : status;
    if (!contentType.empty()) answer_.SetHeader("Content-Type", std::move(contentType));
    answer_.body = std::move(body);
  }

  void Empty(int status) override {
    answer_ = Answer{};
    answer_.status = badRequest_ ? 400 : status;
  }

  awaitable<Result<std::shared_ptr<WsConnection>>> UpgradeWebSocket() override {
    if (!IsWebSocketHandshake(request_)) {
      answer_ = plainAnswer(400, "400 bad WebSocket handshake");
      co_return common::MakeError("not a WebSocket handshake");
    }
    if (!OriginAllowed(Header("Origin"), bound_)) {
      answer_ = plainAnswer(403, "403 origin not allowed");
      co_return common::MakeError("origin not allowed");
    }
    // The stream belongs to the WebSocket from here on, whatever the handshake's outcome.
    upgraded_ = true;
    co_return co_await AcceptWebSocket(std::move(stream_), request_);
  }

  // For the chain.
  bool targetValid() const { return targetValid_; }
  std::string_view rawPath() const {
    return targetValid_ ? std::string_view(url_.encoded_path()) : std::string_view(request_.target());
  }
  std::string_view rawQuery() const { return url_.encoded_query(); }
  bool isForm() const {
    return ParseHeaderValue(Header("Content-Type")).value == "multipart/form-data";
  }
  void answer(Answer answer) { answer_ = std::move(answer); }

  // Reads a body that is held in memory. False when the request was answered (413) or the
  // connection broke.
  awaitable<bool> readBody() {
    if (bodyDone_) co_return true;
    if (auto declared = parser_.content_length(); declared && *declared > kMaxBodyBytes) {
      answer_ = tooLarge();
      co_return false;
    }
    if (!co_await sendContinue()) co_return false;
    bhttp::request_parser<bhttp::string_body> parser(std::move(parser_));
    parser.body_limit(kMaxBodyBytes);
    auto [ec, size] = co_await bhttp::async_read(stream_, buffer_, parser, kAwait);
    if (ec == bhttp::error::body_limit) {
      answer_ = tooLarge();
      co_return false;
    }
    if (ec) {
      broken_ = true;
      co_return false;
    }
    body_ = std::move(parser.get().body());
    bodyDone_ = true;
    co_return true;
  }

  // An exception escaped: the answer is 500 with an empty body, whatever was written before.
  void recover() { answer_ = Answer{.status = 500}; }

  Outcome finish() {
    return Outcome{.answer = std::move(answer_),
                   .upgraded = upgraded_,
                   .broken = broken_,
                   .keepAlive = bodyDone_ && request_.keep_alive(),
                   .bodyUnread = !bodyDone_};
  }

 private:
  static Answer tooLarge() { return plainAnswer(413, "413 request body too large"); }

  // A client that sent "Expect: 100-continue" waits for this before it sends the body.
  awaitable<bool> sendContinue() {
    if (!iequals(request_[bhttp::field::expect], "100-continue")) co_return true;
    bhttp::response<bhttp::empty_body> interim{bhttp::status::continue_, request_.version()};
    auto [ec, size] = co_await bhttp::async_write(stream_, interim, kAwait);
    if (ec) broken_ = true;
    co_return !ec;
  }

  awaitable<Result<MultipartForm>> receiveForm() {
    auto boundary = FormBoundary(Header("Content-Type"));
    if (!boundary) co_return boundary.error();
    auto spool = SpoolFile::Create();
    if (!spool) co_return spool.error();
    spool_.emplace(std::move(*spool));
    FormReceiver receiver(*boundary, spool_->file(), spool_->path());
    if (!bodyDone_) {
      if (auto declared = parser_.content_length(); declared) {
        if (auto admitted = receiver.Admit(*declared); !admitted) co_return admitted.error();
      }
      if (!co_await sendContinue()) co_return common::MakeError("the client left");
      bhttp::request_parser<bhttp::buffer_body> parser(std::move(parser_));
      parser.body_limit(boost::none);  // the receiver bounds the body
      std::vector<char> chunk(kUploadChunkBytes);
      while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        auto [ec, size] = co_await bhttp::async_read(stream_, buffer_, parser, kAwait);
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) {
          broken_ = true;
          co_return common::MakeError("reading the upload failed: " + ec.message());
        }
        const std::size_t got = chunk.size() - parser.get().body().size;
        if (auto fed = receiver.Feed({chunk.data(), got}); !fed) co_return fed.error();
      }
      bodyDone_ = true;
    }
    co_return receiver.Finish();
  }

  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  HeaderParser& parser_;  // moved into a body parser when the body is read
  const tcp::endpoint& bound_;
  const WsRequest request_;
  urls::url_view url_;
  std::string path_;
  bool targetValid_ = false;

  bool bodyDone_;
  bool broken_ = false;
  bool upgraded_ = false;
  bool badRequest_ = false;
  std::string body_;
  std::optional<SpoolFile> spool_;  // removed with the context, when the request ends
  std::optional<Result<MultipartForm>> form_;
  Answer answer_;
};

// Local-origin guard -> UI files -> routes -> 404.
awaitable<void> dispatch(RequestContext& context, const Engine& engine, const tcp::endpoint& bound) {
  if (!context.targetValid()) {
    context.answer(plainAnswer(400, "400 bad request target"));
    co_return;
  }
  const OriginHeaders origin{.host = context.Header("Host"),
                             .origin = context.Header("Origin"),
                             .fetchSite = context.Header("Sec-Fetch-Site")};
  if (!RequestAllowed(origin, bound)) {
    context.answer(plainAnswer(403, "403 forbidden"));
    co_return;
  }
  if (!context.isForm() && !co_await context.readBody()) co_return;
  if (const FileSystem* files = engine.files(); files && files->Exists("/", context.Path())) {
    context.answer(ServeFile(*files, FileRequest{.path = context.Path(),
                                                 .rawQuery = context.rawQuery(),
                                                 .range = context.Header("Range"),
                                                 .ifRange = context.Header("If-Range")}));
    co_return;
  }
  if (const Handler* handler = engine.router().Find(context.Method(), context.Path())) {
    co_await (*handler)(context);
    co_return;
  }
  context.answer(plainAnswer(404, kNotFoundText));
}

// Recovery around the chain: an exception becomes HTTP 500 and one line on stderr.
awaitable<Outcome> handle(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                          HeaderParser& parser, const Engine& engine, const tcp::endpoint& bound) {
  RequestContext context(stream, buffer, parser, bound);
  std::optional<std::string> failure;
  try {
    co_await dispatch(context, engine, bound);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (failure) {
    std::fprintf(stderr, "handler failed: %s %s: %s\n", std::string(context.Method()).c_str(),
                 std::string(context.rawPath()).c_str(), failure->c_str());
    context.recover();
  }
  co_return context.finish();
}

awaitable<error_code> writeAnswer(beast::tcp_stream& stream, Answer answer, bool head,
                                  unsigned version, bool keepAlive) {
  bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(answer.status), version};
  for (auto& [name, value] : answer.headers) response.set(name, value);
  if (head) {
    // A HEAD answer announces the length of the body it leaves out.
    response.content_length(answer.body.size());
  } else {
    response.body() = std::move(answer.body);
    response.prepare_payload();
  }
  response.keep_alive(keepAlive);
  auto [ec, size] = co_await bhttp::async_write(stream, response, kAwait);
  co_return ec;
}

// Closing with unread request bytes would reset the connection and could destroy the answer
// before the client reads it: stop sending, then discard what still comes, within bounds.
awaitable<void> lingeringClose(beast::tcp_stream& stream) {
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(kLingerTime);
  std::vector<char> sink(kUploadChunkBytes);
  for (std::size_t discarded = 0; discarded < kMaxLingerBytes;) {
    auto [ec, size] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
    if (ec) break;
    discarded += size;
  }
  stream.close();
}

awaitable<void> serveConnection(tcp::socket socket, const Engine& engine, tcp::endpoint bound) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  const std::string client = ec ? std::string("-") : peer.address().to_string();
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    HeaderParser parser;
    parser.header_limit(kMaxHeaderBytes);
    // Bodies are bounded when they are read, by what reads them (413, or the upload bound).
    parser.body_limit(boost::none);
    auto [readError, size] = co_await bhttp::async_read_header(stream, buffer, parser, kAwait);
    if (readError) {
      if (readError.category() == make_error_code(bhttp::error::end_of_stream).category() &&
          readError != bhttp::error::end_of_stream && readError != bhttp::error::partial_message) {
        const bool tooLarge = readError == bhttp::error::header_limit;
        co_await writeAnswer(stream, plainAnswer(tooLarge ? 431 : 400, tooLarge
                                                     ? "431 request header fields too large"
                                                     : "400 bad request"),
                             false, 11, false);
        co_await lingeringClose(stream);
      }
      co_return;
    }
    const auto at = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    const WsRequest& request = parser.get();
    const bool head = request.method() == bhttp::verb::head;
    const unsigned version = request.version();
    const std::string method(request.method_string());
    const std::string target(request.target());

    Outcome outcome = co_await handle(stream, buffer, parser, engine, bound);
    if (outcome.broken) co_return;
    const int status = outcome.upgraded ? 101 : outcome.answer.status;
    if (!outcome.upgraded) {
      ec = co_await writeAnswer(stream, std::move(outcome.answer), head, version, outcome.keepAlive);
    }
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    LogRequest(LoggedRequest{.at = at,
                             .status = status,
                             .latency = std::chrono::steady_clock::now() - started,
                             .client = client,
                             .method = method,
                             .path = path});
    if (outcome.upgraded || ec) co_return;
    if (!outcome.keepAlive) {
      if (outcome.bodyUnread) {
        co_await lingeringClose(stream);
      } else {
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      }
      co_return;
    }
  }
}

std::string listenError(const tcp::endpoint& at, std::string_view step, const error_code& ec) {
  return "cannot listen on " + HostPort(at) + ": " + std::string(step) + ": " + ec.message();
}

}  // namespace

struct Server::Impl {
  Impl(asio::any_io_executor executor, const Engine& engine)
      : executor(executor), engine(engine), acceptor(executor) {}
  asio::any_io_executor executor;
  const Engine& engine;
  tcp::acceptor acceptor;
  tcp::endpoint bound;
};

Server::Server(asio::any_io_executor executor, const Engine& engine)
    : impl_(std::make_shared<Impl>(executor, engine)) {}

Server::~Server() { Stop(); }

Result<tcp::endpoint> Server::Listen(const tcp::endpoint& at) {
  error_code ec;
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(at.protocol(), ec);
  if (ec) return common::MakeError(listenError(at, "socket", ec));
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return common::MakeError(listenError(at, "bind", ec));
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl_->bound = acceptor.local_endpoint(ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return common::MakeError(listenError(at, "listen", ec));
  }
  return impl_->bound;
}

awaitable<void> Server::Serve() {
  const std::shared_ptr<Impl> impl = impl_;
  while (impl->acceptor.is_open()) {
    auto [ec, socket] = co_await impl->acceptor.async_accept(kAwait);
    if (ec == asio::error::operation_aborted || !impl->acceptor.is_open()) co_return;
    if (ec) {
      std::fprintf(stderr, "accept failed: %s\n", ec.message().c_str());
      asio::steady_timer pause(impl->executor, kAcceptRetryDelay);
      co_await pause.async_wait(kAwait);
      continue;
    }
    asio::co_spawn(impl->executor, serveConnection(std::move(socket), impl->engine, impl->bound),
                   [](std::exception_ptr failure) {
                     if (!failure) return;
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       std::fprintf(stderr, "connection failed: %s\n", e.what());
                     } catch (...) {
                       std::fprintf(stderr, "connection failed\n");
                     }
                   });
  }
}

void Server::Stop() {
  error_code ignored;
  impl_->acceptor.close(ignored);
}

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// One client connection of the server: requests read one after the other (keep-alive), each
// passed through the middleware chain, within the server's time and memory bounds. A template
// over the stream, so that the same code serves TCP connections and in-memory streams (the fuzz
// harness); the server instantiates it for TCP in session.cpp.
#pragma once

#include "common/json_text.h"
#include "common/no_throw.h"
#include "http/connections.h"
#include "http/form_receiver.h"
#include "http/guard.h"
#include "http/limits.h"
#include "http/local_origin.h"
#include "http/multipart_parser.h"
#include "http/request_log.h"
#include "http/router.h"
#include "http/server.h"
#include "http/spool_budget.h"
#include "http/static_files.h"
#include "http/stream_deadline.h"
#include "http/websocket.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrium::http {

// What one connection is served with.
struct SessionSettings {
  const Engine& engine;
  boost::asio::ip::tcp::endpoint bound;  // what the guard and the WebSocket origin check accept
  std::string client;                    // the peer's address, for the request log
  ServerLimits limits;
  SpoolBudget spool;                     // shared by every connection of the server
  ListenerPolicy policy;                 // the server's, held as long as the connection
};

namespace session_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace urls = boost::urls;
using asio::ip::tcp;
using boost::system::error_code;

using common::kNoThrow;
inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";

using HeaderParser = bhttp::request_parser<bhttp::empty_body>;

// The request's bytes break HTTP framing (as opposed to the client leaving half-way).
inline bool isFramingError(const error_code& ec) {
  return ec.category() == make_error_code(bhttp::error::end_of_stream).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// What is left of a request once its context is gone (and with it any upload spool).
struct Outcome {
  Answer answer;
  bool upgraded = false;
  bool broken = false;       // the connection failed while reading: nothing can be answered
  bool keepAlive = false;
  bool bodyUnread = false;   // part of the request body is still on the wire
  bool endConnection = false;  // a stranger's refusal: the connection ends with the answer
};

template <class Stream>
class RequestContext final : public Context, public RequestHead {
 public:
  RequestContext(Stream& stream, beast::flat_buffer& buffer, HeaderParser& parser,
                 const SessionSettings& settings)
      : stream_(stream), buffer_(buffer), parser_(parser), settings_(settings),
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

  // RequestHead.
  bool TargetValid() const override { return targetValid_; }
  std::size_t FieldCount(std::string_view name) const override { return request_.count(name); }
  bool HasBody() const override { return !bodyDone_; }
  const tcp::endpoint& Bound() const override { return settings_.bound; }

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

  std::shared_ptr<const void> KeepUpload() override {
    if (!spool_ || !room_) return nullptr;
    // Members go in reverse order: the file is removed, then its room is given back.
    struct Kept {
      SpoolBudget::Reservation room;
      SpoolFile spool;
    };
    auto kept = std::make_shared<const Kept>(Kept{std::move(*room_), std::move(*spool_)});
    spool_.reset();
    room_.reset();
    return kept;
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
      answer_ = PlainAnswer(400, "400 bad WebSocket handshake");
      co_return common::MakeError("not a WebSocket handshake");
    }
    if (!OriginAllowed(Header("Origin"), Header("Host"), settings_.bound)) {
      answer_ = PlainAnswer(403, "403 origin not allowed");
      co_return common::MakeError("origin not allowed");
    }
    // The stream belongs to the WebSocket from here on, whatever the handshake's outcome.
    upgraded_ = true;
    co_return co_await AcceptWebSocket(std::move(stream_), request_, settings_.limits.wsRequestTime);
  }

  // For the chain.
  std::string_view rawPath() const {
    return targetValid_ ? std::string_view(url_.encoded_path()) : std::string_view(request_.target());
  }
  std::string_view rawQuery() const { return url_.encoded_query(); }
  bool isForm() const {
    return ParseHeaderValue(Header("Content-Type")).value == "multipart/form-data";
  }
  void answer(Answer answer) { answer_ = std::move(answer); }
  void refuse(Answer answer, bool endConnection) {
    answer_ = std::move(answer);
    endConnection_ = endConnection;
  }

  // Reads a body that is held in memory. False when the request was answered (413, or 400 for
  // broken framing) or the connection broke.
  awaitable<bool> readBody() {
    if (bodyDone_) co_return true;
    if (auto declared = parser_.content_length(); declared && *declared > kMaxBodyBytes) {
      answer_ = tooLarge();
      co_return false;
    }
    if (!co_await sendContinue()) co_return false;
    bhttp::request_parser<bhttp::string_body> parser(std::move(parser_));
    parser.body_limit(kMaxBodyBytes);
    ExpireAfter(stream_, settings_.limits.bodyStallTime);
    auto [ec, size] = co_await bhttp::async_read(stream_, buffer_, parser, kNoThrow);
    ExpireNever(stream_);
    if (ec) {
      readFailed(ec);
      co_return false;
    }
    body_ = std::move(parser.get().body());
    bodyDone_ = true;
    co_return true;
  }

  // An exception escaped: the answer is 500 with an empty body, whatever was written before.
  void recover() { answer_ = Answer{.status = 500}; }

  Outcome finish() {
    // Framing broken in the body: whatever the handler made of it, the request was malformed.
    if (framingBroken_) answer_ = PlainAnswer(400, "400 bad request");
    return Outcome{.answer = std::move(answer_),
                   .upgraded = upgraded_,
                   .broken = broken_,
                   .keepAlive = bodyDone_ && request_.keep_alive() && !endConnection_,
                   .bodyUnread = !bodyDone_,
                   .endConnection = endConnection_};
  }

 private:
  static Answer tooLarge() { return PlainAnswer(413, "413 request body too large"); }

  void readFailed(const error_code& ec) {
    if (ec == bhttp::error::body_limit) {
      answer_ = tooLarge();
    } else if (isFramingError(ec)) {
      framingBroken_ = true;
    } else {
      broken_ = true;
    }
  }

  // A client that sent "Expect: 100-continue" waits for this before it sends the body.
  awaitable<bool> sendContinue() {
    if (!beast::iequals(request_[bhttp::field::expect], "100-continue")) co_return true;
    bhttp::response<bhttp::empty_body> interim{bhttp::status::continue_, request_.version()};
    ExpireAfter(stream_, settings_.limits.answerWriteTime);
    auto [ec, size] = co_await bhttp::async_write(stream_, interim, kNoThrow);
    ExpireNever(stream_);
    if (ec) broken_ = true;
    co_return !ec;
  }

  awaitable<Result<MultipartForm>> receiveForm() {
    auto boundary = FormBoundary(Header("Content-Type"));
    if (!boundary) co_return boundary.error();
    std::optional<std::uint64_t> declared;
    if (bodyDone_) {
      declared = 0;
    } else if (const auto length = parser_.content_length()) {
      declared = *length;
    }
    if (declared && *declared > kMaxUploadBytes) co_return FormReceiver::TooLarge(kMaxUploadBytes);
    // Room on disk first: the client waits (for "100 Continue", or on a full socket) meanwhile.
    auto room = co_await settings_.spool.Reserve(declared.value_or(kMaxUploadBytes));
    if (!room) co_return room.error();
    room_.emplace(std::move(*room));
    auto spool = SpoolFile::Create();
    if (!spool) co_return spool.error();
    spool_.emplace(std::move(*spool));
    FormReceiver receiver(*boundary, spool_->file(), spool_->path());
    if (!bodyDone_) {
      if (!co_await sendContinue()) co_return common::MakeError("the client left");
      bhttp::request_parser<bhttp::buffer_body> parser(std::move(parser_));
      parser.body_limit(boost::none);  // the receiver bounds the body
      std::vector<char> chunk(kUploadChunkBytes);
      while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        ExpireAfter(stream_, settings_.limits.bodyStallTime);
        auto [ec, size] = co_await bhttp::async_read(stream_, buffer_, parser, kNoThrow);
        ExpireNever(stream_);
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) {
          readFailed(ec);
          co_return common::MakeError("reading the upload failed: " + ec.message());
        }
        const std::size_t got = chunk.size() - parser.get().body().size;
        if (auto fed = receiver.Feed({chunk.data(), got}); !fed) co_return fed.error();
      }
      bodyDone_ = true;
    }
    co_return receiver.Finish();
  }

  Stream& stream_;
  beast::flat_buffer& buffer_;
  HeaderParser& parser_;  // moved into a body parser when the body is read
  const SessionSettings& settings_;
  const WsRequest request_;
  urls::url_view url_;
  std::string path_;
  bool targetValid_ = false;

  bool bodyDone_;
  bool broken_ = false;
  bool framingBroken_ = false;
  bool upgraded_ = false;
  bool badRequest_ = false;
  bool endConnection_ = false;
  std::string body_;
  // Released with the context, when the request ends: the spool file is removed, then its room
  // is given back.
  std::optional<SpoolBudget::Reservation> room_;
  std::optional<SpoolFile> spool_;
  std::optional<Result<MultipartForm>> form_;
  Answer answer_;
};

// The listener's guards -> UI files -> routes -> 404.
template <class Stream>
awaitable<void> runChain(RequestContext<Stream>& context, const SessionSettings& settings, Connections::Slot& slot) {
  GuardVerdict verdict = settings.policy.guards->Check(context);
  if (verdict.identified) slot.Identified();
  if (verdict.refusal) {
    context.refuse(std::move(*verdict.refusal), verdict.endConnection);
    co_return;
  }
  if (!context.isForm() && !co_await context.readBody()) co_return;
  // A target that does not parse names neither a file nor a route.
  if (context.TargetValid()) {
    if (const FileSystem* files = settings.engine.files(); files && files->Exists("/", context.Path())) {
      context.answer(ServeFile(*files, FileRequest{.path = context.Path(),
                                                   .rawQuery = context.rawQuery(),
                                                   .range = context.Header("Range"),
                                                   .ifRange = context.Header("If-Range")}));
      co_return;
    }
    if (const Handler* handler = settings.engine.router().Find(context.Method(), context.Path())) {
      co_await (*handler)(context);
      co_return;
    }
  }
  context.answer(PlainAnswer(404, kNotFoundText));
}

// Recovery around the chain: an exception becomes HTTP 500 and one line on stderr.
template <class Stream>
awaitable<Outcome> handleRequest(Stream& stream, beast::flat_buffer& buffer, HeaderParser& parser,
                                 const SessionSettings& settings, Connections::Slot& slot) {
  RequestContext<Stream> context(stream, buffer, parser, settings);
  std::optional<std::string> failure;
  try {
    co_await runChain(context, settings, slot);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (failure) {
    settings.engine.lines().Err("handler failed: " + std::string(context.Method()) + " " +
                                std::string(context.rawPath()) + ": " + *failure + "\n");
    context.recover();
  }
  co_return context.finish();
}

template <class Stream>
awaitable<error_code> writeAnswer(Stream& stream, Answer answer, bool head, unsigned version,
                                  bool keepAlive, std::chrono::steady_clock::duration writeTime) {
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
  ExpireAfter(stream, writeTime);
  auto [ec, size] = co_await bhttp::async_write(stream, response, kNoThrow);
  ExpireNever(stream);
  co_return ec;
}

// Closing with unread request bytes would reset the connection and could destroy the answer
// before the client reads it: stop sending, then discard what still comes, within bounds.
template <class Stream>
awaitable<void> lingeringClose(Stream& stream) {
  ShutdownSend(stream);
  ExpireAfter(stream, kLingerTime);
  std::vector<char> sink(kUploadChunkBytes);
  for (std::size_t discarded = 0; discarded < kMaxLingerBytes;) {
    auto [ec, size] = co_await stream.async_read_some(asio::buffer(sink), kNoThrow);
    if (ec) break;
    discarded += size;
  }
  CloseStream(stream);
}

// Waits for the next request head: on a kept-alive connection first for its first byte, within
// the idle limit, then for the whole head within the head limit.
template <class Stream>
awaitable<error_code> readHead(Stream& stream, beast::flat_buffer& buffer, HeaderParser& parser,
                               bool keptAlive, const ServerLimits& limits) {
  if (keptAlive && buffer.size() == 0) {
    ExpireAfter(stream, limits.keepAliveIdleTime);
    auto [ec, size] = co_await stream.async_read_some(buffer.prepare(1024), kNoThrow);
    if (ec) co_return ec;
    buffer.commit(size);
  }
  ExpireAfter(stream, limits.requestHeadTime);
  auto [ec, size] = co_await bhttp::async_read_header(stream, buffer, parser, kNoThrow);
  ExpireNever(stream);
  co_return ec;
}

}  // namespace session_detail

// Serves requests on `stream` until the client closes, a request ends the connection, or the
// connection is chosen to make room (through `slot`).
template <class Stream>
awaitable<void> ServeSession(Stream& stream, const SessionSettings& settings, Connections::Slot& slot) {
  using namespace session_detail;
  slot.OnClose([&stream] { CloseStream(stream); });
  beast::flat_buffer buffer(kMaxReadBufferBytes);
  for (bool keptAlive = false;; keptAlive = true) {
    HeaderParser parser;
    parser.header_limit(kMaxHeaderBytes);
    // Bodies are bounded when they are read, by what reads them (413, or the upload bound).
    parser.body_limit(boost::none);
    slot.SetIdle(true);
    const error_code readError = co_await readHead(stream, buffer, parser, keptAlive, settings.limits);
    slot.SetIdle(false);
    if (readError) {
      if (isFramingError(readError)) {
        const bool tooLarge =
            readError == bhttp::error::header_limit || readError == bhttp::error::buffer_overflow;
        co_await writeAnswer(stream, PlainAnswer(tooLarge ? 431 : 400, tooLarge
                                                     ? "431 request header fields too large"
                                                     : "400 bad request"),
                             false, 11, false, settings.limits.answerWriteTime);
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

    Outcome outcome = co_await handleRequest(stream, buffer, parser, settings, slot);
    if (outcome.broken) co_return;
    const int status = outcome.upgraded ? 101 : outcome.answer.status;
    error_code ec;
    if (!outcome.upgraded) {
      ec = co_await writeAnswer(stream, std::move(outcome.answer), head, version, outcome.keepAlive,
                                outcome.endConnection ? settings.limits.strangerWriteTime
                                                      : settings.limits.answerWriteTime);
    }
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    settings.policy.log->Record(LoggedRequest{.at = at,
                                      .status = status,
                                      .latency = std::chrono::steady_clock::now() - started,
                                      .client = settings.client,
                                      .method = method,
                                      .path = path});
    if (outcome.upgraded || ec) co_return;
    if (outcome.endConnection) {
      // Whatever else the stranger sent stays unread: nothing of it is worth a wait.
      CloseStream(stream);
      co_return;
    }
    if (!outcome.keepAlive) {
      if (outcome.bodyUnread) {
        co_await lingeringClose(stream);
      } else {
        ShutdownSend(stream);
      }
      co_return;
    }
  }
}

}  // namespace kestrium::http

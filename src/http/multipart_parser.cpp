// SPDX-License-Identifier: Apache-2.0
#include "http/multipart_parser.h"

#include "http/header_text.h"
#include "http/limits.h"

#include <algorithm>
#include <cctype>

namespace kestrium::http {
namespace {

// Splits a multipart body that arrives in pieces of any size into parts, and parses the header
// values this needs. Feed appends to pending_ and process() runs the state machine over it:
// preamble, delimiter line, part headers, body, and back to the delimiter line until the closing
// one. Each part reaches the sink as PartBegin, then PartData as often as needed, then PartEnd.
// What cannot be decided yet waits in pending_ for the next Feed, and the first error is final.
constexpr std::string_view kCrlf = "\r\n";
// RFC 2046: a boundary has 1 to 70 characters.
constexpr std::size_t kMaxBoundaryChars = 70;
// Blanks allowed between a delimiter and its line end.
constexpr std::size_t kMaxPaddingChars = 256;

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }


}  // namespace

HeaderValue ParseHeaderValue(std::string_view text) {
  HeaderValue out;
  // Without a ';' find gives npos, which min turns into the text's length, so the whole text is
  // the value and the loop is skipped.
  std::size_t i = std::min(text.find(';'), text.size());
  out.value = lower(TrimBlanks(text.substr(0, i)));
  const std::size_t n = text.size();
  // Each round starts with i on a ';' or at the end, since every branch below stops only there.
  while (i < n) {
    ++i;  // past ';'
    const std::size_t keyStart = i;
    while (i < n && text[i] != '=' && text[i] != ';') ++i;
    std::string key = lower(TrimBlanks(text.substr(keyStart, i - keyStart)));
    std::string value;
    if (i < n && text[i] == '=') {
      ++i;
      while (i < n && isBlank(text[i])) ++i;
      if (i < n && text[i] == '"') {
        for (++i; i < n && text[i] != '"'; ++i) {
          // A backslash makes the next character literal, so "a\"b" in quotes yields a"b and does
          // not end at the inner quote.
          if (text[i] == '\\' && i + 1 < n) ++i;
          value += text[i];
        }
        while (i < n && text[i] != ';') ++i;
      } else {
        const std::size_t valueStart = i;
        while (i < n && text[i] != ';') ++i;
        value = TrimBlanks(text.substr(valueStart, i - valueStart));
      }
    }
    // try_emplace keeps the first of repeated parameters; later ones are ignored.
    if (!key.empty()) out.params.try_emplace(std::move(key), std::move(value));
  }
  return out;
}

Result<std::string> FormBoundary(std::string_view contentType) {
  HeaderValue header = ParseHeaderValue(contentType);
  if (header.value != "multipart/form-data") {
    return common::MakeError("the request is not a multipart/form-data form");
  }
  auto boundary = header.params.find("boundary");
  if (boundary == header.params.end() || boundary->second.empty() ||
      boundary->second.size() > kMaxBoundaryChars) {
    return common::MakeError("the multipart form has no valid boundary");
  }
  // Error is constructible from a string too: say which side this is.
  return Result<std::string>(boost::system::in_place_value, boundary->second);
}

// The delimiter includes the line end before it, so for boundary X it is CRLF plus "--X" and that
// line end never counts as part content.
MultipartParser::MultipartParser(std::string_view boundary, MultipartSink& sink)
    : sink_(sink), delimiter_(std::string(kCrlf) + "--" + std::string(boundary)),
      // The first delimiter may open the body without a line end before it.
      pending_(kCrlf) {}

Result<void> MultipartParser::Feed(std::string_view bytes) {
  if (state_ == State::kFailed) return common::MakeError(error_);
  // Whatever follows the closing delimiter is dropped without being stored.
  if (state_ == State::kEpilogue) return {};
  pending_.append(bytes);
  return process();
}

Result<void> MultipartParser::Finish() {
  if (state_ == State::kFailed) return common::MakeError(error_);
  if (state_ != State::kEpilogue) return fail("multipart body ends without its closing delimiter");
  return {};
}

Result<void> MultipartParser::fail(std::string text) {
  state_ = State::kFailed;
  error_ = std::move(text);
  pending_.clear();
  return common::MakeError(error_);
}

// Finds the first delimiter in pending_. An undecided match sits so close to the end that the
// bytes after it cannot yet tell it from content.
MultipartParser::Match MultipartParser::findDelimiter() const {
  for (std::size_t from = 0;;) {
    const std::size_t at = pending_.find(delimiter_, from);
    if (at == std::string::npos) return {at, true};
    const std::string_view rest = std::string_view(pending_).substr(at + delimiter_.size());
    if (rest.empty() || rest == "-") return {at, false};
    // A delimiter goes on with "--", blanks or its line end; anything else is content.
    if (rest.starts_with("--") || rest.front() == '\r' || isBlank(rest.front())) return {at, true};
    // With boundary "ab", a line starting "--abc" is content, so the search goes on one byte
    // further.
    from = at + 1;
  }
}

// Runs until the input is used up or an error occurs. With a delimiter of 9 bytes, the last 8 are
// held back when none is found, the longest piece that could still be an unfinished one.
Result<void> MultipartParser::process() {
  // Bytes that might be the start of a delimiter split across two reads stay in pending_.
  const std::size_t keep = delimiter_.size() - 1;
  for (;;) {
    switch (state_) {
      case State::kPreamble: {
        const Match match = findDelimiter();
        if (match.at == std::string::npos) {
          if (pending_.size() > keep) pending_.erase(0, pending_.size() - keep);
          return {};
        }
        if (!match.decided) {
          // The possible delimiter itself stays at the front, to be judged again with more bytes.
          pending_.erase(0, match.at);
          return {};
        }
        pending_.erase(0, match.at + delimiter_.size());
        state_ = State::kAfterDelimiter;
        break;
      }
      case State::kAfterDelimiter: {
        // Two bytes tell the closing "--" from the line end of a part delimiter.
        if (pending_.size() < 2) return {};
        if (pending_.starts_with("--")) {
          state_ = State::kEpilogue;
          pending_.clear();
          return {};
        }
        std::size_t padding = 0;
        while (padding < pending_.size() && isBlank(pending_[padding])) ++padding;
        if (padding > kMaxPaddingChars) return fail("malformed multipart delimiter line");
        const std::string_view rest = std::string_view(pending_).substr(padding);
        // The line end may be split between reads, so a lone CR waits for its LF.
        if (rest.empty() || rest == "\r") return {};
        if (!rest.starts_with(kCrlf)) return fail("malformed multipart delimiter line");
        pending_.erase(0, padding + kCrlf.size());
        state_ = State::kHeaders;
        break;
      }
      case State::kHeaders: {
        std::size_t end = 0;
        // A blank line right away means a part without headers; the search below would miss it and
        // run on into the content.
        if (pending_.starts_with(kCrlf)) {
          end = 0;
        } else {
          const std::size_t at = pending_.find("\r\n\r\n");
          if (at == std::string::npos) {
            if (pending_.size() > kMaxPartHeaderBytes) return fail("multipart part header too large");
            return {};
          }
          // Keeps the CRLF of the last header line, as parseHeaders expects; the blank line's own
          // CRLF is erased afterwards.
          end = at + kCrlf.size();
        }
        if (end > kMaxPartHeaderBytes) return fail("multipart part header too large");
        if (auto parsed = parseHeaders(std::string_view(pending_).substr(0, end)); !parsed) {
          return parsed;
        }
        pending_.erase(0, end + kCrlf.size());
        state_ = State::kBody;
        break;
      }
      case State::kBody: {
        const Match match = findDelimiter();
        // Content before a match can go out even if the match is undecided, because a delimiter
        // can start no earlier.
        const std::size_t ready = match.at != std::string::npos ? match.at
                                  : pending_.size() > keep    ? pending_.size() - keep
                                                              : 0;
        if (ready > 0) {
          // The view points into pending_, which is erased next, so the sink must use or copy the
          // bytes during the call.
          if (auto sent = sink_.PartData(std::string_view(pending_).substr(0, ready)); !sent) {
            return fail(sent.error().text);
          }
          pending_.erase(0, ready);
        }
        if (match.at == std::string::npos || !match.decided) return {};
        if (auto ended = sink_.PartEnd(); !ended) return fail(ended.error().text);
        // The content before it is already erased, so the delimiter now stands at the front.
        pending_.erase(0, delimiter_.size());
        state_ = State::kAfterDelimiter;
        break;
      }
      case State::kEpilogue:
        pending_.clear();
        return {};
      case State::kFailed:
        return common::MakeError(error_);
    }
  }
}

// `block` holds the part's header lines, each ending with CRLF.
Result<void> MultipartParser::parseHeaders(std::string_view block) {
  PartHeader header;
  while (!block.empty()) {
    const std::size_t lineEnd = block.find(kCrlf);
    const std::string_view line = block.substr(0, lineEnd);
    block.remove_prefix(lineEnd + kCrlf.size());
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("malformed multipart part header");
    const std::string name = lower(TrimBlanks(line.substr(0, colon)));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (name == "content-disposition") {
      HeaderValue disposition = ParseHeaderValue(value);
      // Any other disposition leaves the name empty; the part is still announced to the sink.
      if (disposition.value != "form-data") continue;
      if (auto it = disposition.params.find("name"); it != disposition.params.end()) {
        header.name = it->second;
      }
      // An empty filename still sets fileName, so the part counts as a file and not as a value.
      if (auto it = disposition.params.find("filename"); it != disposition.params.end()) {
        header.fileName = it->second;
      }
    } else if (name == "content-type") {
      header.contentType = std::string(value);
    }
  }
  if (auto begun = sink_.PartBegin(header); !begun) return fail(begun.error().text);
  return {};
}

}  // namespace kestrium::http

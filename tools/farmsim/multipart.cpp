// SPDX-License-Identifier: Apache-2.0
#include "multipart.h"

#include "limits.h"
#include "text.h"

#include <boost/algorithm/string/predicate.hpp>

namespace kestrium::farmsim {

namespace {

using common::MakeError;

// Parameters of a header value such as `form-data; name="file"; filename="a\"b"`, by name in
// lower case; quoted values lose their quotes and backslash escapes.
std::map<std::string, std::string> headerParameters(std::string_view value) {
  std::map<std::string, std::string> params;
  // Whatever stands before the first semicolon is skipped, so the same function serves "form-data;
  // ..." and "multipart/form-data; ...". Without a semicolon the map stays empty.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string name(TrimBlanks(value.substr(i, eq - i)));
    // Lower case lets "Boundary=" be found as "boundary". The cast matters because std::tolower is
    // undefined for negative char values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string text;
    i = eq + 1;
    if (i < value.size() && value[i] == '"') {
      // Inside quotes a semicolon is plain text: filename="a;b\"c" gives a;b"c. If the closing
      // quote is missing, the value runs to the end of the header.
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // A backslash that is the very last character has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i];
      }
      i = value.find(';', i);
    } else {
      const std::size_t end = value.find(';', i);
      text = TrimBlanks(value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      // At the last parameter this is npos, which ends the loop.
      i = end;
    }
    params[name] = text;
  }
  return params;
}

// Takes the header lines without the blank line that ends them, so the last line has no CRLF and
// is read up to the end of the block. A line without a colon fails the whole part; fields other
// than the two below are ignored.
Result<PartHeader> parsePartHeader(std::string_view block) {
  PartHeader header;
  // Tracked apart from header.name, because name="" is accepted while a missing name is an error.
  bool named = false;
  while (!block.empty()) {
    const std::size_t eol = block.find("\r\n");
    const std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return MakeError("malformed part header");
    const std::string_view field = TrimBlanks(line.substr(0, colon));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (boost::iequals(field, "Content-Disposition")) {
      auto params = headerParameters(value);
      if (auto name = params.find("name"); name != params.end()) {
        header.name = name->second;
        named = true;
      }
      // Stays nullopt when the parameter is absent, so a plain field can be told from a file sent
      // with an empty file name.
      if (auto file = params.find("filename"); file != params.end()) header.fileName = file->second;
    } else if (boost::iequals(field, "Content-Type")) {
      header.contentType = value;
    }
  }
  if (!named) return MakeError("part without a name");
  return header;
}

}  // namespace

Result<MultipartReader> MultipartReader::Open(std::string_view contentType, Events events) {
  const std::size_t semicolon = contentType.find(';');
  // With no semicolon the whole text is compared, so a bare "multipart/form-data" passes here and
  // fails on the missing boundary below.
  if (!boost::iequals(TrimBlanks(contentType.substr(0, semicolon)), "multipart/form-data")) {
    return MakeError("not a multipart/form-data body");
  }
  auto params = headerParameters(contentType);
  auto boundary = params.find("boundary");
  // The length cap also bounds how many undecided bytes step() holds back while it looks for a
  // delimiter.
  if (boundary == params.end() || boundary->second.empty() || boundary->second.size() > 200) {
    return MakeError("multipart body without a usable boundary");
  }
  return MultipartReader(boundary->second, std::move(events));
}

// The leading CRLF belongs to the delimiter, not to the data: with boundary X, the body text
// "abc", CRLF, "--X" delivers just "abc".
MultipartReader::MultipartReader(std::string boundary, Events events)
    : delimiter_("\r\n--" + boundary), events_(std::move(events)), buffer_("\r\n") {}

// Pieces may be cut anywhere. step() runs until it can do no more, since one piece can hold
// several parts; bytes that cannot be judged yet wait in buffer_ for the next call.
Result<void> MultipartReader::Feed(std::string_view piece) {
  buffer_.append(piece);
  for (bool progressed = true; progressed;) {
    progressed = false;
    if (auto r = step(progressed); !r) return r;
  }
  return {};
}

// The preamble is read as the data of no part: the reader starts with a CRLF in its buffer, so
// the first delimiter looks like every later one.
Result<void> MultipartReader::step(bool& progressed) {
  switch (state_) {
    case State::data: {
      const std::size_t at = buffer_.find(delimiter_);
      // Counts the bytes that cannot belong to a delimiter still arriving. With a 5-byte delimiter
      // and "hello" plus CRLF in the buffer, 7 - 5 + 1 = 3 bytes go out and the last 4 are kept,
      // as they may be its beginning.
      const std::size_t safe = at != std::string::npos               ? at
                               : buffer_.size() >= delimiter_.size() ? buffer_.size() - delimiter_.size() + 1
                                                                     : 0;
      // The view points into buffer_ and is valid only during the callback, because the erase
      // below moves the bytes. A part without content gets begin and end but no data call.
      if (inPart_ && safe > 0) events_.data(std::string_view(buffer_).substr(0, safe));
      buffer_.erase(0, safe);
      if (at == std::string::npos) return {};
      if (inPart_) events_.end();
      inPart_ = false;
      buffer_.erase(0, delimiter_.size());
      state_ = State::delimiter;
      progressed = true;
      return {};
    }
    case State::delimiter:
      // The two bytes after a delimiter decide what follows: "--" closes the body, CRLF opens a
      // part. They may arrive in a later piece.
      if (buffer_.size() < 2) return {};
      if (buffer_.starts_with("--")) {
        state_ = State::done;
      } else if (buffer_.starts_with("\r\n")) {
        state_ = State::headers;
      } else {
        return MakeError("malformed multipart delimiter");
      }
      buffer_.erase(0, 2);
      progressed = true;
      return {};
    case State::headers: {
      const std::size_t end = buffer_.find("\r\n\r\n");
      if (end == std::string::npos) {
        // Stops a header whose blank line never comes from growing the buffer without end.
        if (buffer_.size() > kMaxMultipartHeader) return MakeError("multipart part header too long");
        return {};
      }
      auto header = parsePartHeader(std::string_view(buffer_).substr(0, end));
      if (!header) return header.error();
      buffer_.erase(0, end + 4);
      // Keep the data scan uniform: part data ends at CRLF "--" boundary.
      events_.begin(*header);
      inPart_ = true;
      state_ = State::data;
      progressed = true;
      return {};
    }
    case State::done:
      // Bytes after the closing delimiter are dropped; progressed stays false, so Feed returns.
      buffer_.clear();
      return {};
  }
  return {};
}

Result<void> MultipartReader::Finish() const {
  if (state_ != State::done) return MakeError("multipart body ended before its closing delimiter");
  return {};
}

Result<Form> ReadForm(std::string_view contentType, std::string_view body) {
  Form form;
  // Points at the value being filled. It stays valid from begin to end, since a field's vector
  // grows only in begin, which sets the pointer anew, and map entries do not move.
  std::string* current = nullptr;
  auto reader = MultipartReader::Open(contentType, {.begin =
                                                        [&](const PartHeader& h) {
                                                          auto& values = form[h.name];
                                                          // Added at begin and not at the first data, so an
                                                          // empty field still yields one empty string. Two
                                                          // parts named "a" give form["a"] two values in body
                                                          // order.
                                                          values.emplace_back();
                                                          current = &values.back();
                                                        },
                                                    .data = [&](std::string_view d) { current->append(d); },
                                                    .end = [&] { current = nullptr; }});
  if (!reader) return reader.error();
  if (auto r = reader->Feed(body); !r) return r.error();
  if (auto r = reader->Finish(); !r) return r.error();
  return form;
}

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// A streaming multipart/form-data parser: bytes go in as they arrive, parts come out through a
// sink. It keeps in memory only what may still be the start of a delimiter and one part's header
// block, so a body of any size streams through it.
#pragma once

#include "common/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrium::http {

using common::Result;

// A header value with parameters: `form-data; name="file"; filename="a.bin"`. Parameter names
// are lower-cased; quoted values are unescaped.
struct HeaderValue {
  std::string value;  // lower-cased
  std::map<std::string, std::string> params;
};
HeaderValue ParseHeaderValue(std::string_view text);

// The boundary of a "multipart/form-data" Content-Type; an error for any other type.
Result<std::string> FormBoundary(std::string_view contentType);

struct PartHeader {
  std::string name;                     // the form field; empty when the part has none
  std::optional<std::string> fileName;  // present for file parts
  std::string contentType;
};

class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  virtual Result<void> PartBegin(const PartHeader& header) = 0;
  virtual Result<void> PartData(std::string_view bytes) = 0;
  virtual Result<void> PartEnd() = 0;
};

class MultipartParser {
 public:
  MultipartParser(std::string_view boundary, MultipartSink& sink);

  // Any error, the parser's or the sink's, is final: later calls return it again.
  Result<void> Feed(std::string_view bytes);
  // The body has ended: an error unless the closing delimiter was seen.
  Result<void> Finish();

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kBody, kEpilogue, kFailed };

  // The next delimiter in pending_: its position (npos when none) and whether the bytes after it
  // have arrived to tell a delimiter from content that merely starts like one.
  struct Match {
    std::size_t at;
    bool decided;
  };
  Match findDelimiter() const;
  Result<void> process();
  Result<void> fail(std::string text);
  Result<void> parseHeaders(std::string_view block);

  MultipartSink& sink_;
  std::string delimiter_;  // CRLF "--" boundary
  std::string pending_;
  State state_ = State::kPreamble;
  std::string error_;
};

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// A multipart/form-data reader that takes the body in pieces as it arrives, so a firmware image
// streams through without being held whole; and the small-form case on top of it.
#pragma once

#include "common/result.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::farmsim {

using common::Result;

struct PartHeader {
  std::string name;
  std::optional<std::string> fileName;  // unescaped
  std::string contentType;
};

class MultipartReader {
 public:
  struct Events {
    std::function<void(const PartHeader&)> begin;
    std::function<void(std::string_view)> data;
    std::function<void()> end;
  };

  // Fails when the content type is not multipart/form-data with a boundary.
  static Result<MultipartReader> Open(std::string_view contentType, Events events);

  Result<void> Feed(std::string_view piece);
  // Fails when the body ended before its closing delimiter.
  Result<void> Finish() const;

 private:
  enum class State { data, delimiter, headers, done };

  MultipartReader(std::string boundary, Events events);
  Result<void> step(bool& progressed);

  std::string delimiter_;  // CRLF "--" boundary
  Events events_;
  std::string buffer_;
  State state_ = State::data;
  bool inPart_ = false;
};

// Field name to its values in body order; file parts are kept as their contents.
using Form = std::map<std::string, std::vector<std::string>>;
Result<Form> ReadForm(std::string_view contentType, std::string_view body);

}  // namespace kestrium::farmsim

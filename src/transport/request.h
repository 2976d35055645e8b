// SPDX-License-Identifier: Apache-2.0
// A device HTTP request and its reply, as the transport carries them.
#pragma once

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::transport {

using common::Result;

enum class Method { kGet, kPost };

// Whether a request's connection is kept for the next request to the same machine.
enum class Connection { kKeep, kClose };

// "Get" or "Post", as error texts name the method.
std::string_view MethodName(Method method);

// A value as form bodies (application/x-www-form-urlencoded) and URL queries carry it: unreserved
// characters kept, blanks as "+", every other byte as %XX.
std::string FormEncode(std::string_view value);

// A request body: bytes in memory, or a byte range of a file framed by bytes in memory, so that
// an upload streams from disk and is never held whole in memory. It can be read again from any
// position, for a redirect that keeps the body.
class Body {
 public:
  Body() = default;
  explicit Body(std::string bytes);
  // prefix, then the bytes [offset, offset + size) of the file at `path`, then suffix. Fails when
  // the file cannot be opened.
  static Result<Body> FileRange(std::string prefix, const std::filesystem::path& path,
                                std::uint64_t offset, std::uint64_t size, std::string suffix);

  std::uint64_t Size() const;
  // Copies the next bytes into `buffer`: 0 at the end, an error when the file cannot be read or
  // is shorter than its range.
  Result<std::size_t> Read(char* buffer, std::size_t capacity);
  bool Seek(std::uint64_t position);

 private:
  std::string prefix_;
  std::string suffix_;
  std::filesystem::path path_;
  std::ifstream file_;
  std::uint64_t fileOffset_ = 0;
  std::uint64_t fileSize_ = 0;
  std::uint64_t position_ = 0;
  bool fileInPlace_ = false;  // the stream stands at the file byte that matches position_
};

struct Request {
  Method method = Method::kGet;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  Body body;                         // sent with POST only
  // One limit for the whole exchange: connecting, sending, and reading the whole reply, across
  // redirects.
  std::chrono::milliseconds timeLimit{0};
  // kClose for the last request of an operation on a machine, so that its connection does not
  // wait in the connection cache for a request that never comes.
  Connection connection = Connection::kKeep;
};

struct Reply {
  long status = 0;
  std::string body;
};

}  // namespace kestrium::transport

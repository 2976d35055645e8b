// SPDX-License-Identifier: Apache-2.0
#include "transport/request.h"

#include "common/system_error.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrium::transport {

std::string_view MethodName(Method method) { return method == Method::kPost ? "Post" : "Get"; }

std::string FormEncode(std::string_view value) {
  boost::urls::encoding_opts options;
  // Blanks become "+" rather than "%20"; a literal plus is itself escaped, so the two stay
  // distinct: "a b+c" gives "a+b%2Bc".
  options.space_as_plus = true;
  return boost::urls::encode(value, boost::urls::unreserved_chars, options);
}

Body::Body(std::string bytes) : prefix_(std::move(bytes)) {}

Result<Body> Body::FileRange(std::string prefix, const std::filesystem::path& path,
                             std::uint64_t offset, std::uint64_t size, std::string suffix) {
  Body body;
  body.prefix_ = std::move(prefix);
  body.suffix_ = std::move(suffix);
  body.path_ = path;
  body.fileOffset_ = offset;
  body.fileSize_ = size;
  // The stream is only opened here, not moved to `offset`: fileInPlace_ starts false, so the first
  // Read that reaches the file part seeks.
  body.file_.open(path, std::ios::binary);
  if (!body.file_) {
    // Saved at once, because building the message below can itself change errno.
    const int failure = errno;
    return common::MakeError(common::CodeOfErrno(failure), "open " + path.string() + ": " + std::strerror(failure));
  }
  return body;
}

std::uint64_t Body::Size() const { return prefix_.size() + fileSize_ + suffix_.size(); }

// Walks prefix, file range and suffix as one sequence, with position_ counting across all three,
// so one call may cross a border. With a prefix of 10, a range of 100, a suffix of 5 and a
// capacity of 64, the calls return 64 (10 + 54), then 51 (46 + 5), then 0.
Result<std::size_t> Body::Read(char* buffer, std::size_t capacity) {
  std::size_t copied = 0;
  while (copied < capacity && position_ < Size()) {
    const std::size_t room = capacity - copied;
    if (position_ < prefix_.size()) {
      const std::size_t n = std::min<std::uint64_t>(room, prefix_.size() - position_);
      std::memcpy(buffer + copied, prefix_.data() + position_, n);
      copied += n;
      position_ += n;
    } else if (position_ < prefix_.size() + fileSize_) {
      const std::uint64_t inFile = position_ - prefix_.size();
      if (!fileInPlace_) {
        // A read that hit the end of the file leaves error flags set, and seekg would fail while
        // they stand.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(fileOffset_ + inFile));
        fileInPlace_ = true;
      }
      const std::size_t n = std::min<std::uint64_t>(room, fileSize_ - inFile);
      file_.read(buffer + copied, static_cast<std::streamsize>(n));
      if (file_.gcount() != static_cast<std::streamsize>(n)) {
        // position_ still marks the start of the failed piece while the stream has moved on, so
        // the next Read must seek again.
        fileInPlace_ = false;
        return common::MakeError("read " + path_.string() + ": the file ends before its upload range");
      }
      copied += n;
      position_ += n;
    } else {
      const std::uint64_t inSuffix = position_ - prefix_.size() - fileSize_;
      const std::size_t n = std::min<std::uint64_t>(room, suffix_.size() - inSuffix);
      std::memcpy(buffer + copied, suffix_.data() + inSuffix, n);
      copied += n;
      position_ += n;
    }
  }
  return copied;
}

// Touches no file: it only clears fileInPlace_, and the next Read does the seek. A position equal
// to Size() is valid and makes Read return 0; one beyond it leaves the state unchanged.
bool Body::Seek(std::uint64_t position) {
  if (position > Size()) return false;
  position_ = position;
  fileInPlace_ = false;
  return true;
}

}  // namespace kestrium::transport

// SPDX-License-Identifier: Apache-2.0
// multipart/form-data bodies for device requests: form fields in memory, and the framing around
// one file part whose bytes stream from disk (see Body::FileRange).
#pragma once

#include "common/boundary.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::transport {

// A fresh random boundary (common/boundary.h).
using common::NewBoundary;

// "multipart/form-data; boundary=<boundary>"
std::string MultipartContentType(std::string_view boundary);

// One part per value, only a Content-Disposition header each; the values of a name in their order;
// then the closing delimiter.
std::string MultipartFields(std::string_view boundary, const std::map<std::string, std::vector<std::string>>& fields);

// A body of exactly one file part: `prefix` goes before the file's bytes, `suffix` after them.
struct FilePartFraming {
  std::string prefix;
  std::string suffix;
};
FilePartFraming MultipartFilePart(std::string_view boundary, std::string_view fieldName, std::string_view fileName,
                                  std::string_view contentType);

}  // namespace kestrium::transport

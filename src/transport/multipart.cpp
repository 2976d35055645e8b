// SPDX-License-Identifier: Apache-2.0
#include "transport/multipart.h"


namespace kestrium::transport {
namespace {

// Names inside the quotes of a Content-Disposition header. CR, LF and the double quote would end
// the header or the quoted text: they are percent-encoded as browsers do (%0D, %0A, %22); a
// backslash gets a backslash before it.
std::string quotedName(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case '"':
        out += "%22";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string partStart(std::string_view boundary) {
  return "--" + std::string(boundary) + "\r\n";
}

std::string closing(std::string_view boundary) { return "\r\n--" + std::string(boundary) + "--\r\n"; }

}  // namespace

std::string MultipartContentType(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string MultipartFields(std::string_view boundary, const std::map<std::string, std::vector<std::string>>& fields) {
  std::string body;
  for (const auto& [name, values] : fields) {
    for (const auto& value : values) {
      body += body.empty() ? partStart(boundary) : "\r\n" + partStart(boundary);
      body += "Content-Disposition: form-data; name=\"" + quotedName(name) + "\"\r\n\r\n";
      body += value;
    }
  }
  if (body.empty()) return "--" + std::string(boundary) + "--\r\n";
  return body + closing(boundary);
}

FilePartFraming MultipartFilePart(std::string_view boundary, std::string_view fieldName, std::string_view fileName,
                                  std::string_view contentType) {
  FilePartFraming framing;
  framing.prefix = partStart(boundary) + "Content-Disposition: form-data; name=\"" + quotedName(fieldName) +
                   "\"; filename=\"" + quotedName(fileName) + "\"\r\nContent-Type: " + std::string(contentType) +
                   "\r\n\r\n";
  framing.suffix = closing(boundary);
  return framing;
}

}  // namespace kestrium::transport

// SPDX-License-Identifier: Apache-2.0
#include "transport/multipart.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kestrium::transport {
namespace {

// Pins the exact bytes of multipart form bodies: the complete body made from plain fields, the
// prefix and suffix that frame a file's content, and the boundary with its content type. The
// expected texts are written out in full, so a missing line break or dash fails a test.
TEST(MultipartTest, FieldsGiveOnePartPerValueInOrderAndTheClosingDelimiter) {
  const std::string body = MultipartFields("B", {{"b", {"3"}}, {"a", {"1", "2"}}});
  EXPECT_EQ(body,
            "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n2\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n3\r\n"
            "--B--\r\n");
  // An empty value still gets a part of its own: two empty strings give two parts of the same
  // name.
  EXPECT_EQ(MultipartFields("B", {{"pool_password[]", {"", ""}}}),
            "--B\r\nContent-Disposition: form-data; name=\"pool_password[]\"\r\n\r\n\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"pool_password[]\"\r\n\r\n\r\n--B--\r\n");
}

// A raw quote would end the quoted name, and a raw line break would start a header of the file
// name's choosing, so they become %22, %0D and %0A. A backslash is doubled, while a percent sign
// stays as it is.
TEST(MultipartTest, FilePartKeepsTheFileNameInsideItsQuotesAndItsHeaderLine) {
  struct Case {
    std::string fileName;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"fw.bin", "fw.bin"},
      {"fw \"new\".bin", "fw %22new%22.bin"},
      {"a\r\nContent-Type: text/html\r\n\r\nb.bin", "a%0D%0AContent-Type: text/html%0D%0A%0D%0Ab.bin"},
      {"fw\\1.bin", "fw\\\\1.bin"},
      {"fw%22.bin", "fw%22.bin"},  // already encoded by the browser: sent as it came
  };
  for (const auto& c : cases) {
    const auto framing = MultipartFilePart("B", "file", c.fileName, "application/octet-stream");
    EXPECT_EQ(framing.prefix, "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + c.written +
                                  "\"\r\nContent-Type: application/octet-stream\r\n\r\n")
        << c.fileName;
    EXPECT_EQ(framing.suffix, "\r\n--B--\r\n");
  }
}

TEST(MultipartTest, BoundariesAreSixtyFreshHexDigits) {
  const std::string first = NewBoundary();
  // regex_match() tests the whole string, so a longer or shorter boundary fails too.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{60}"))) << first;
  EXPECT_NE(first, NewBoundary());
  EXPECT_EQ(MultipartContentType(first), "multipart/form-data; boundary=" + first);
}

}  // namespace
}  // namespace kestrium::transport

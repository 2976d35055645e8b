// SPDX-License-Identifier: Apache-2.0
#include "http/multipart_parser.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

#include <string>
#include <vector>

namespace kestrium::http {
namespace {

// Records the parts as "name|fileName|data" (fileName "-" for a value).
struct Recorder : MultipartSink {
  std::vector<std::string> parts;
  std::string current;
  Result<void> PartBegin(const PartHeader& header) override {
    current = header.name + "|" + header.fileName.value_or("-") + "|";
    return {};
  }
  Result<void> PartData(std::string_view bytes) override {
    current.append(bytes);
    return {};
  }
  Result<void> PartEnd() override {
    parts.push_back(current);
    return {};
  }
};

struct Parsed {
  std::vector<std::string> parts;
  std::string error;  // empty when the body parsed
};

Parsed parseInPieces(std::string_view body, std::size_t piece) {
  Recorder recorder;
  MultipartParser parser("XyZ", recorder);
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (auto fed = parser.Feed(body.substr(at, piece)); !fed) return {recorder.parts, fed.error().text};
  }
  if (auto finished = parser.Finish(); !finished) return {recorder.parts, finished.error().text};
  return {recorder.parts, ""};
}

struct Case {
  std::string label;
  std::string body;
  std::vector<std::string> parts;
  bool fails = false;
};

TEST(MultipartParser, ParsesBodiesWhateverTheReadSizes) {
  const std::vector<Case> cases = {
      {"values of one name stay in order",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nmid\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ntwo\r\n--XyZ--\r\n",
       {"a|-|one", "b|-|mid", "a|-|two"}},
      {"file with an escaped quote in its name, content with CRLF and a boundary look-alike",
       "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
       "filename=\"fw \\\"v2\\\".bin\"\r\nContent-Type: application/octet-stream\r\n\r\n"
       "\r\n--XyZZ\r\n-XyZ\0bin\r\n--XyZ--\r\nepilogue"s,
       {"file|fw \"v2\".bin|\r\n--XyZZ\r\n-XyZ\0bin"s}},
      {"unquoted parameters, header names in any case, padding after a delimiter",
       "--XyZ  \r\nCONTENT-disposition: form-data; name=user\r\n\r\nroot\r\n--XyZ--",
       {"user|-|root"}},
      {"empty value and empty file",
       "--XyZ\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n--XyZ--\r\n",
       {"v|-|", "f||"}},
      {"missing closing delimiter",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n--XyZ\r\n",
       {"a|-|one"}, true},
      {"body cut inside a part",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none", {}, true},
      {"no delimiter at all", "just text", {}, true},
      {"header line without a colon",
       "--XyZ\r\nContent-Disposition form-data\r\n\r\none\r\n--XyZ--\r\n", {}, true},
      {"garbage after a delimiter", "--XyZ garbage\r\n\r\n--XyZ--\r\n", {}, true},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {c.body.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      SCOPED_TRACE(c.label + ", pieces of " + std::to_string(piece));
      const Parsed parsed = parseInPieces(c.body, piece);
      EXPECT_EQ(parsed.parts, c.parts);
      EXPECT_EQ(!parsed.error.empty(), c.fails) << parsed.error;
    }
  }
}

TEST(MultipartParser, RefusesAnOversizedPartHeader) {
  Recorder recorder;
  MultipartParser parser("XyZ", recorder);
  ASSERT_TRUE(parser.Feed("--XyZ\r\nX-Filler: "));
  const std::string filler(64 * 1024, 'x');
  EXPECT_FALSE(parser.Feed(filler));
  EXPECT_FALSE(parser.Finish());
}

std::string boundaryOf(std::string_view contentType) {
  auto boundary = FormBoundary(contentType);
  return boundary ? *boundary : "<error: " + boundary.error().text + ">";
}

TEST(FormBoundary, ReadsTheBoundaryOfAFormOnly) {
  EXPECT_EQ(boundaryOf("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(boundaryOf("Multipart/Form-Data; charset=utf-8; boundary=\"a b:c\""), "a b:c");
  EXPECT_FALSE(FormBoundary("application/json"));
  EXPECT_FALSE(FormBoundary("multipart/form-data"));
  EXPECT_FALSE(FormBoundary("multipart/form-data; boundary=" + std::string(71, 'b')));
}

}  // namespace
}  // namespace kestrium::http

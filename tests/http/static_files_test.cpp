// SPDX-License-Identifier: Apache-2.0
#include "http/static_files.h"

#include "http/limits.h"

#include "support/memory_files.h"

#include <gtest/gtest.h>

namespace kestrium::http {
namespace {

using Kind = RangeRequest::Kind;

TEST(ParseRange, FollowsTheByteRangeRules) {
  struct Case {
    std::string header;
    Kind kind;
    std::vector<ByteRange> ranges;
  };
  const std::vector<Case> cases = {
      {"", Kind::kWhole, {}},
      {"bytes=0-499", Kind::kRanges, {{0, 500}}},
      {"bytes=500-", Kind::kRanges, {{500, 500}}},
      {"bytes=-500", Kind::kRanges, {{500, 500}}},
      {"bytes=-2000", Kind::kRanges, {{0, 1000}}},
      {"bytes=900-2000", Kind::kRanges, {{900, 100}}},
      {"bytes=0-0, -1", Kind::kRanges, {{0, 1}, {999, 1}}},
      {"Bytes=10-19,,30-39", Kind::kRanges, {{10, 10}, {30, 10}}},
      {"bytes=1000-2000, 0-1", Kind::kRanges, {{0, 2}}},  // the unsatisfiable one is left out
      {"bytes=1000-", Kind::kUnsatisfiable, {}},
      {"bytes=-0", Kind::kUnsatisfiable, {}},
      {"bytes=5-1", Kind::kWhole, {}},
      {"bytes=abc", Kind::kWhole, {}},
      {"bytes=1-2-3", Kind::kWhole, {}},
      {"bytes=", Kind::kWhole, {}},
      {"items=0-5", Kind::kWhole, {}},
      {"bytes=0-,0-", Kind::kWhole, {}},  // more than the file: sent once, whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const RangeRequest request = ParseRange(c.header, 1000);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.ranges, c.ranges);
  }
  std::string many = "bytes=0-0";
  for (std::size_t i = 1; i <= kMaxByteRanges; ++i) {
    const std::string at = std::to_string(i);
    many.append(",").append(at).append("-").append(at);
  }
  EXPECT_EQ(ParseRange(many, 1000).kind, Kind::kWhole);
  EXPECT_EQ(ParseRange("bytes=0-", 0).kind, Kind::kUnsatisfiable);
}

std::span<const unsigned char> bytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(ContentTypeOf, UsesTheExtensionThenTheFirstBytes) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"index.html", "", "text/html; charset=utf-8"},
      {"assets/app.js", "", "text/javascript; charset=utf-8"},
      {"style.CSS", "", "text/css; charset=utf-8"},
      {"logo.png", "", "image/png"},
      {"favicon.ico", "", "image/x-icon"},
      {"icon.svg", "", "image/svg+xml"},
      {"data.json", "", "application/json"},
      {"README", "plain words, caf\xC3\xA9", "text/plain; charset=utf-8"},
      {"v1.2/notes", "text", "text/plain; charset=utf-8"},
      {"blob.bin", std::string("\x7F" "ELF\x02\x01\x01\x00", 8), "application/octet-stream"},
      {"latin1", "caf\xE9 au lait", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContentTypeOf(c.name, bytesOf(c.bytes)), c.type) << c.name;
  }
}

class ServeFileTest : public ::testing::Test {
 protected:
  test::MemoryFiles files_{{
      {"index.html", "<!doctype html><title>root</title>"},
      {"docs/index.html", "<title>docs</title>"},
      {"empty/readme.txt", "no index here"},
      {"digits.txt", "0123456789"},
  }};

  Answer serve(std::string_view path, std::string_view range = "", std::string_view ifRange = "") {
    return ServeFile(files_, FileRequest{.path = path, .rawQuery = "", .range = range, .ifRange = ifRange});
  }
};

TEST_F(ServeFileTest, AnswersFoldersByTheirIndexAndRedirectsIndexNames) {
  const Answer root = serve("/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, "<!doctype html><title>root</title>");
  EXPECT_EQ(root.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(root.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(root.Header("Last-Modified"), "");

  EXPECT_EQ(serve("/docs/").body, "<title>docs</title>");

  const Answer index = serve("/index.html");
  EXPECT_EQ(index.status, 301);
  EXPECT_EQ(index.Header("Location"), "./");
  EXPECT_EQ(serve("/docs/index.html").Header("Location"), "./");
  EXPECT_EQ(ServeFile(files_, FileRequest{.path = "/index.html", .rawQuery = "a=1"}).Header("Location"),
            "./?a=1");

  const Answer folder = serve("/docs");
  EXPECT_EQ(folder.status, 301);
  EXPECT_EQ(folder.Header("Location"), "docs/");

  const Answer noIndex = serve("/empty/");
  EXPECT_EQ(noIndex.status, 404);
  EXPECT_EQ(noIndex.body, "404 page not found");
}

TEST_F(ServeFileTest, AnswersRanges) {
  const Answer one = serve("/digits.txt", "bytes=2-4");
  EXPECT_EQ(one.status, 206);
  EXPECT_EQ(one.body, "234");
  EXPECT_EQ(one.Header("Content-Range"), "bytes 2-4/10");
  EXPECT_EQ(one.Header("Content-Type"), "text/plain; charset=utf-8");

  EXPECT_EQ(serve("/digits.txt", "bytes=-3").body, "789");
  EXPECT_EQ(serve("/digits.txt", "bytes=7-").body, "789");

  const Answer several = serve("/digits.txt", "bytes=0-1,8-");
  EXPECT_EQ(several.status, 206);
  const std::string type(several.Header("Content-Type"));
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  const std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(several.body,
            "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n"
            "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n"
            "--" + boundary + "--\r\n");

  const Answer unsatisfiable = serve("/digits.txt", "bytes=10-");
  EXPECT_EQ(unsatisfiable.status, 416);
  EXPECT_EQ(unsatisfiable.Header("Content-Range"), "bytes */10");

  // Nothing here has a validator that If-Range could name.
  const Answer ifRange = serve("/digits.txt", "bytes=2-4", "\"some-etag\"");
  EXPECT_EQ(ifRange.status, 200);
  EXPECT_EQ(ifRange.body, "0123456789");
}

}  // namespace
}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// The server over real HTTP: route table, bind-or-abort, recovery, the local-origin guard, the
// file middleware and body bounds.
#include "http/guards.h"
#include "http/limits.h"
#include "http/server.h"
#include "support/http_client.h"
#include "support/memory_files.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <stdexcept>

namespace kestrium::http {
namespace {

using test::HttpGet;
using test::HttpPostJson;
using test::HttpRequest;
using test::HttpResponse;
using test::HttpSend;

constexpr std::string_view kJson = "application/json; charset=utf-8";

void configure(Engine& engine) {
  engine.ServeFiles(std::make_shared<test::MemoryFiles>(std::map<std::string, std::string>{
      {"index.html", "<!doctype html><title>page</title>"},
      {"logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0')},
      {"app.js", "console.log(1)"},
      {"notes", "plain text"},
      {"data", std::string("\x00\x01\x02", 3)},
      {"big.txt", std::string(1000, 'b')},
  }));
  engine.Group("/api/v1/")
      .Get("version", [](Context& c) -> awaitable<void> {
        c.Json(200, {{"version", "V0.3.6-20220713"}});
        co_return;
      })
      .Get("query", [](Context& c) -> awaitable<void> {
        nlohmann::json out = nlohmann::json::object();
        for (const char* key : {"name", "plus", "empty", "absent"}) {
          auto value = c.Query(key);
          out[key] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
        }
        out["path"] = c.Path();
        c.Json(200, out);
        co_return;
      })
      .Post("setAuthInfo", [](Context& c) -> awaitable<void> {
        auto body = c.BindJson();
        if (!body) {
          c.Json(200, {{"code", 500}, {"data", "get parameter error:" + body.error().text}, {"message", "ERROR"}});
          co_return;
        }
        c.Json(200, {{"code", 200}, {"data", *body}, {"message", "OK"}});
      })
      .Get("silent", [](Context&) -> awaitable<void> { co_return; })
      .Get("invalidUtf8", [](Context& c) -> awaitable<void> {
        c.Json(200, {{"text", "a\xFF" "b"}});
        co_return;
      })
      .Get("throws", [](Context& c) -> awaitable<void> {
        c.Json(200, {{"never", "sent"}});
        throw std::runtime_error("the machine list is broken");
        co_return;
      });
  // A route under a file's path: the file wins.
  engine.Group("/").Get("app.js", [](Context& c) -> awaitable<void> {
    c.Text(200, "route", "text/plain");
    co_return;
  });
}

// The local-origin guard before everything, as on the operator's address.
ListenerPolicy localOnly(const Engine&) {
  auto guards = std::make_shared<GuardChain>();
  guards->Then(std::make_unique<LocalOriginGuard>()).Then(std::make_unique<RefererGuard>());
  return ListenerPolicy{.guards = std::move(guards)};
}

class ServerTest : public ::testing::Test {
 protected:
  test::TestServer server_{configure, {}, localOnly};
  std::string own_ = "Host: " + server_.HostPort();
};

struct Expected {
  std::string label;
  HttpRequest request;
  long status;
  std::string contentType;
  std::string body;
};

void expectAnswers(const std::vector<Expected>& table) {
  for (const Expected& e : table) {
    SCOPED_TRACE(e.label);
    const HttpResponse r = HttpSend(e.request);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.Header("Content-Type"), e.contentType);
    EXPECT_EQ(r.body, e.body);
  }
}

TEST_F(ServerTest, RoutesExactMethodAndPath) {
  const std::string notFound = "404 page not found";
  expectAnswers({
      {"registered", {.url = server_.Url("/api/v1/version")}, 200, std::string(kJson),
       R"({"version":"V0.3.6-20220713"})"},
      {"percent-encoded path", {.url = server_.Url("/api/v1/versio%6E")}, 200, std::string(kJson),
       R"({"version":"V0.3.6-20220713"})"},
      {"wrong case", {.url = server_.Url("/api/v1/Version")}, 404, "text/plain", notFound},
      {"wrong method", {.method = "POST", .url = server_.Url("/api/v1/version")}, 404, "text/plain", notFound},
      {"trailing slash", {.url = server_.Url("/api/v1/version/")}, 404, "text/plain", notFound},
      {"unknown", {.url = server_.Url("/nothing")}, 404, "text/plain", notFound},
      {"file's folder path is no file", {.url = server_.Url("/static/dist/index.html")}, 404, "text/plain", notFound},
      {"handler that writes nothing", {.url = server_.Url("/api/v1/silent")}, 200, "", ""},
      {"query values decoded",
       {.url = server_.Url("/api/v1/query?name=a%20b&plus=x+y&empty=&name=second")}, 200, std::string(kJson),
       R"({"absent":null,"empty":"","name":"a b","path":"/api/v1/query","plus":"x y"})"},
      {"invalid UTF-8 replaced", {.url = server_.Url("/api/v1/invalidUtf8")}, 200, std::string(kJson),
       "{\"text\":\"a\xEF\xBF\xBD" "b\"}"},
  });
}

TEST_F(ServerTest, BindOrAbortAnswers400WhateverTheHandlerWrites) {
  const std::string url = server_.Url("/api/v1/setAuthInfo");
  struct Case {
    std::string body;
    long status;
    std::string data;
  };
  const Case cases[] = {
      {"", 400, "get parameter error:[json.exception.parse_error.101]"},
      {"{\"a\":", 400, "get parameter error:"},
      {std::string("{\"a\":1}\0junk", 12), 400, "get parameter error:invalid JSON: NUL byte at offset 7"},
      {std::string(129, '[') + std::string(129, ']'), 400, "get parameter error:json: nesting deeper than 128"},
      {"{\"username\":\"root\",\"x\":" + std::string(100000, '[') + "}", 400,
       "get parameter error:json: nesting deeper than 128"},
      {R"({"username":"root"})", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const HttpResponse r = HttpPostJson(url, c.body);
    EXPECT_EQ(r.status, c.status);
    const auto answer = nlohmann::json::parse(r.body);
    if (c.status == 200) {
      EXPECT_EQ(answer["data"]["username"], "root");
    } else {
      EXPECT_EQ(answer["code"], 500);
      EXPECT_TRUE(answer["data"].get<std::string>().starts_with(c.data)) << answer["data"];
    }
  }
}

TEST_F(ServerTest, RecoversFromAHandlerExceptionAndGoesOn) {
  const HttpResponse failed = HttpGet(server_.Url("/api/v1/throws"));
  const std::string stderrText = server_.Lines().ErrText();
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "");
  EXPECT_EQ(failed.Header("Content-Type"), "");
  EXPECT_NE(stderrText.find("the machine list is broken"), std::string::npos) << stderrText;
  EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;

  EXPECT_EQ(HttpGet(server_.Url("/api/v1/version")).status, 200);
}

TEST_F(ServerTest, GuardServesOnlyTheOwnOriginAndHost) {
  const std::string port = std::to_string(server_.Port());
  const std::string ownOrigin = "Origin: http://" + server_.HostPort();
  struct Case {
    std::string label;
    std::string method;
    std::vector<std::string> headers;
    long status;
  };
  const Case cases[] = {
      {"no Origin (command-line client)", "GET", {}, 200},
      {"the page's own Origin", "POST", {ownOrigin}, 200},
      {"localhost with the bound port", "GET", {"Host: localhost:" + port}, 200},
      {"cross-site POST", "POST", {"Origin: http://evil.example", "Sec-Fetch-Site: cross-site"}, 403},
      {"foreign Origin", "POST", {"Origin: http://evil.example"}, 403},
      {"cross-site without Origin", "GET", {"Sec-Fetch-Site: cross-site"}, 403},
      {"foreign Host (DNS rebinding)", "GET", {"Host: evil.example:" + port}, 403},
      {"own address, other port", "GET", {"Host: 127.0.0.1:1"}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = c.method == "GET" ? "/api/v1/version" : "/api/v1/setAuthInfo";
    HttpRequest request{.method = c.method, .url = server_.Url(path), .headers = c.headers,
                        .body = c.method == "POST" ? "{}" : ""};
    EXPECT_EQ(HttpSend(request).status, c.status);
  }
  // Files are behind the guard too.
  EXPECT_EQ(HttpGet(server_.Url("/"), {"Origin: http://evil.example"}).status, 403);
}

TEST_F(ServerTest, ServesFilesWhateverTheMethod) {
  expectAnswers({
      {"root folder by its index", {.url = server_.Url("/")}, 200, "text/html; charset=utf-8",
       "<!doctype html><title>page</title>"},
      {"index.html redirected", {.url = server_.Url("/index.html")}, 301, "", ""},
      {"POST to a file", {.method = "POST", .url = server_.Url("/logo.png"), .body = "x"}, 200, "image/png",
       std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0')},
      {"file before a route of the same path", {.url = server_.Url("/app.js")}, 200,
       "text/javascript; charset=utf-8", "console.log(1)"},
      {"text without extension", {.url = server_.Url("/notes")}, 200, "text/plain; charset=utf-8", "plain text"},
      {"binary without extension", {.url = server_.Url("/data")}, 200, "application/octet-stream",
       std::string("\x00\x01\x02", 3)},
      {"single range", {.url = server_.Url("/big.txt"), .headers = {"Range: bytes=10-14"}}, 206,
       "text/plain; charset=utf-8", "bbbbb"},
      {"suffix range", {.url = server_.Url("/notes"), .headers = {"Range: bytes=-4"}}, 206,
       "text/plain; charset=utf-8", "text"},
      {"unsatisfiable range", {.url = server_.Url("/notes"), .headers = {"Range: bytes=100-"}}, 416,
       "text/plain; charset=utf-8", "requested range not satisfiable"},
  });
  const HttpResponse redirect = HttpGet(server_.Url("/index.html"));
  EXPECT_EQ(redirect.Header("Location"), "./");

  const HttpResponse ranged = HttpGet(server_.Url("/big.txt"), {"Range: bytes=0-0,-1"});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_TRUE(ranged.Header("Content-Type").starts_with("multipart/byteranges; boundary="));
  EXPECT_NE(ranged.body.find("Content-Range: bytes 999-999/1000"), std::string::npos);

  const HttpResponse whole = HttpGet(server_.Url("/big.txt"));
  EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole.Header("Last-Modified"), "");
  EXPECT_EQ(HttpSend({.method = "HEAD", .url = server_.Url("/big.txt")}).Header("Content-Length"), "1000");
}

TEST_F(ServerTest, Answers413ToBodiesOverTheBound) {
  const std::string url = server_.Url("/api/v1/setAuthInfo");
  const auto jsonText = [](std::size_t size) {
    std::string text(size, 'a');
    text.front() = text.back() = '"';
    return text;
  };
  // A JSON text of exactly the bound passes.
  EXPECT_EQ(HttpPostJson(url, jsonText(kMaxBodyBytes)).status, 200);
  const std::string over = jsonText(kMaxBodyBytes + 1);
  const HttpResponse declared = HttpPostJson(url, over);
  EXPECT_EQ(declared.status, 413) << declared.error;
  const HttpResponse chunked = HttpPostJson(url, over, {"Transfer-Encoding: chunked"});
  EXPECT_EQ(chunked.status, 413) << chunked.error;
  EXPECT_EQ(HttpGet(server_.Url("/api/v1/version")).status, 200);
}

TEST_F(ServerTest, KeepsTheConnectionForTheNextRequest) {
  const std::string get = "GET /api/v1/version HTTP/1.1\r\n" + own_ + "\r\n\r\n";
  const std::string last = "GET /nothing HTTP/1.1\r\n" + own_ + "\r\nConnection: close\r\n\r\n";
  const std::string answers = test::RawExchange(server_.Port(), get + get + last);
  const auto count = [&](std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = answers.find(text); at != std::string::npos; at = answers.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("HTTP/1.1 200 OK"), 2u) << answers;
  EXPECT_EQ(count("HTTP/1.1 404 Not Found"), 1u) << answers;
}

TEST_F(ServerTest, AnswersMalformedRequestsWith400) {
  const std::string answer = test::RawExchange(server_.Port(), "NOT HTTP AT ALL\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
}

TEST(ServerListen, ReportsATakenAddressWithTheSystemsText) {
  test::CapturingSink lines;
  Engine engine(lines);
  boost::asio::io_context io;
  Server first(io.get_executor(), engine);
  auto bound = first.Listen({boost::asio::ip::make_address("127.0.0.1"), 0});
  ASSERT_TRUE(bound);
  Server second(io.get_executor(), engine);
  auto taken = second.Listen(*bound);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text, "cannot listen on 127.0.0.1:" + std::to_string(bound->port()) +
                                    ": bind: " +
                                    boost::system::error_code(boost::asio::error::address_in_use).message());
}

}  // namespace
}  // namespace kestrium::http

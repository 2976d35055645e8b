// SPDX-License-Identifier: Apache-2.0
// A small blocking HTTP client for tests (libcurl easy interface). Every call returns once the
// answer is in or after kHttpClientTimeout; redirects are not followed.
//
//   HttpResponse r = HttpGet(server.Url("/api/v1/version"));
//   EXPECT_EQ(r.status, 200);
//   EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
//
//   HttpRequest post{.method = "POST", .url = server.Url("/api/v1/upgrade?ip=127.1.0.1"),
//                    .form = {{.name = "file", .value = image, .fileName = "fw.bin"}}};
//   HttpResponse r = HttpSend(post);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::test {

inline constexpr std::chrono::seconds kHttpClientTimeout{30};

// One part of a multipart/form-data body: a value, or a file when fileName is set.
struct FormPart {
  std::string name{};
  std::string value{};
  std::optional<std::string> fileName{};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<std::string> headers{};  // "Name: value"; "Name:" removes a header curl would add
  std::string body{};                  // sent as is when not empty
  std::vector<FormPart> form{};        // sent as multipart/form-data when not empty
  std::chrono::milliseconds timeout = kHttpClientTimeout;
};

struct HttpResponse {
  long status = 0;     // 0 when no answer came
  std::string error;   // curl's text when no answer came
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive); empty when absent.
  std::string Header(std::string_view name) const;
};

HttpResponse HttpSend(const HttpRequest& request);
// Writes `bytes` as they are to 127.0.0.1:<port> and returns everything the server sends until
// it closes the connection (or kHttpClientTimeout passes). For what curl will not send.
std::string RawExchange(std::uint16_t port, std::string_view bytes);
HttpResponse HttpGet(const std::string& url, std::vector<std::string> headers = {});
HttpResponse HttpPostJson(const std::string& url, std::string body,
                          std::vector<std::string> headers = {});

}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <cctype>
#include <memory>

namespace kestrium::test {
namespace {

// Sends test requests in two ways. HttpSend sets up a new libcurl handle for each request, and its
// callbacks fill the HttpResponse while the transfer runs; HttpGet and HttpPostJson are built on
// it. RawExchange bypasses curl and moves plain bytes over an Asio socket. The first HttpSend
// initializes libcurl through a function-local static, which is cleaned up at program exit.
// Transfer errors are not thrown: they leave status at 0 and put curl's text in error.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

// Both end iterators are passed, so names of different length compare unequal. The casts keep
// tolower defined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

size_t onBody(char* data, size_t size, size_t count, void* out) {
  static_cast<HttpResponse*>(out)->body.append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* out) {
  auto* response = static_cast<HttpResponse*>(out);
  const std::string_view line(data, size * count);
  // A new status line (after a 100 Continue) starts a new header block.
  if (line.starts_with("HTTP/")) response->headers.clear();
  if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    response->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

HttpResponse HttpSend(const HttpRequest& request) {
  static CurlGlobal global;
  HttpResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& header : request.headers) {
    // release() comes first because the append returns the same list head; a reset that still
    // owned it would free the list just extended.
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  }
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, curl_mime_free);
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps curl from using signals for timeouts, which would be unsuitable in a process with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  if (!request.form.empty()) {
    mime.reset(curl_mime_init(h));
    for (const FormPart& part : request.form) {
      curl_mimepart* field = curl_mime_addpart(mime.get());
      curl_mime_name(field, part.name.c_str());
      // The explicit size lets values contain zero bytes.
      curl_mime_data(field, part.value.data(), part.value.size());
      if (part.fileName) curl_mime_filename(field, part.fileName->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  } else if (!request.body.empty()) {
    // curl keeps only the pointer, so request.body must stay unchanged until the transfer is done.
    // A form takes precedence when both are set.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (request.method == "HEAD") {
    // With only the verb changed to HEAD, curl would wait for the body that Content-Length
    // announces.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // Replaces just the verb, so a PATCH or DELETE can still carry the body or form set above.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) {
    response.error = curl_easy_strerror(result);
    return response;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string RawExchange(std::uint16_t port, std::string_view bytes) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::string received;
  std::vector<char> chunk(64 * 1024);
  // A std::function, since the handler has to name itself to start the next read. The chain ends
  // at the first error, which includes the server's close.
  std::function<void(boost::system::error_code, std::size_t)> onRead =
      [&](boost::system::error_code ec, std::size_t size) {
        received.append(chunk.data(), size);
        if (!ec) socket.async_read_some(asio::buffer(chunk), onRead);
      };
  socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](boost::system::error_code ec) {
    if (ec) return;
    // Writing and reading run side by side, so a server that answers before it has taken all bytes
    // does not block the exchange.
    asio::async_write(socket, asio::buffer(bytes), [&](boost::system::error_code, std::size_t) {});
    socket.async_read_some(asio::buffer(chunk), onRead);
  });
  // Returns early once no operation is pending; a refused connection therefore gives an empty
  // string at once.
  io.run_for(kHttpClientTimeout);
  return received;
}

HttpResponse HttpGet(const std::string& url, std::vector<std::string> headers) {
  return HttpSend(HttpRequest{.method = "GET", .url = url, .headers = std::move(headers)});
}

HttpResponse HttpPostJson(const std::string& url, std::string body,
                          std::vector<std::string> headers) {
  headers.emplace_back("Content-Type: application/json");
  return HttpSend(HttpRequest{.method = "POST", .url = url, .headers = std::move(headers),
                              .body = std::move(body)});
}

}  // namespace kestrium::test

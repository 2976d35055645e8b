// SPDX-License-Identifier: Apache-2.0
// Multipart forms over real HTTP: values, spooled files and the spool's removal.
#include "http/server.h"
#include "support/http_client.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <filesystem>
#include <future>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace kestrium::http {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::HttpSend;

// Sends multipart uploads through a running server and checks what the handlers saw, what the
// client got back and what is left on disk. The fixture's handlers parse the form, note the path
// and mode of its spool files under a mutex, and answer with JSON that the test thread parses. The
// test then looks at the noted paths after the answer, when the files have to be gone. A separate
// test with a server of its own sets a small spool budget and counts how many handlers hold a form
// at the same time.
std::string readPart(const UploadedFile& file) {
  std::ifstream in(file.path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(file.offset));
  std::string content(file.size, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  return content;
}

// The noted data is declared before server_, so it exists before a handler can run and is
// destroyed after the server whose handlers capture this.
class UploadTest : public ::testing::Test {
 protected:
  // Spool files seen by handlers, to check that they are gone after the request.
  std::mutex mutex_;
  std::vector<std::filesystem::path> spools_;
  std::vector<std::filesystem::perms> modes_;

  // Has to run while the form is still alive: once the spool file is gone, status() no longer
  // gives its permissions. Adds one entry per file part to both lists, so they stay parallel.
  void remember(const MultipartForm& form) {
    std::lock_guard lock(mutex_);
    for (const auto& [name, files] : form.files) {
      for (const UploadedFile& file : files) {
        spools_.push_back(file.path);
        modes_.push_back(std::filesystem::status(file.path).permissions());
      }
    }
  }

  test::TestServer server_{[this](Engine& engine) {
    engine.Group("/api/v1/")
        .Post("upgrade", [this](Context& c) -> awaitable<void> {
          auto form = co_await c.Multipart();
          if (!form) {
            // A form error is answered with status 200 and its text, so that a test can tell it
            // from a request that failed before or outside the handler.
            c.Json(200, {{"error", form.error().text}});
            co_return;
          }
          remember(*form);
          nlohmann::json files = nlohmann::json::array();
          for (const auto& [name, list] : form->files) {
            for (const UploadedFile& file : list) {
              files.push_back({{"name", name}, {"fileName", file.fileName}, {"content", readPart(file)}});
            }
          }
          c.Json(200, {{"values", form->values}, {"files", files}, {"ip", c.Query("ip").value_or("")}});
        })
        .Post("throwsAfterUpload", [this](Context& c) -> awaitable<void> {
          auto form = co_await c.Multipart();
          // Notes the files before the throw, because unwinding destroys the form and the test
          // needs the paths afterwards.
          if (form) remember(*form);
          throw std::runtime_error("failed after the upload");
        });
  }};

  void expectSpoolsRemoved() {
    std::lock_guard lock(mutex_);
    // Without this check the loop would pass on an empty list, that is, when the handler had seen
    // no file. Nothing here waits, so the removal must be finished by the time the client has its
    // answer.
    ASSERT_FALSE(spools_.empty());
    for (const auto& path : spools_) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  }
};

TEST_F(UploadTest, ReceivesValuesInOrderAndSpooledFiles) {
  // 3145745 bytes, which is no multiple of a power-of-two block, so a lost tail would show. The
  // byte is plain ASCII because the handler returns the content in a JSON string, and the JSON
  // library by default throws on invalid UTF-8 when it writes one.
  const std::string image(3 * 1024 * 1024 + 17, '\x5A');
  const HttpResponse r = HttpSend(HttpRequest{
      .method = "POST",
      .url = server_.Url("/api/v1/upgrade?ip=127.1.0.1"),
      .form = {{.name = "username", .value = "root"},
               {.name = "keep", .value = "1"},
               {.name = "file", .value = image, .fileName = "fw.bin"},
               {.name = "keep", .value = "2"}},
  });
  ASSERT_EQ(r.status, 200) << r.error;
  const auto answer = nlohmann::json::parse(r.body);
  // The two "keep" values stand on either side of the file part in the request and must still come
  // out together, as "1" then "2".
  EXPECT_EQ(answer["values"], (nlohmann::json{{"keep", {"1", "2"}}, {"username", {"root"}}}));
  ASSERT_EQ(answer["files"].size(), 1u);
  EXPECT_EQ(answer["files"][0]["fileName"], "fw.bin");
  // Compares to a bool so that a mismatch prints true or false instead of two strings of 3 MiB.
  EXPECT_EQ(answer["files"][0]["content"].get<std::string>() == image, true);
  EXPECT_EQ(answer["ip"], "127.1.0.1");
  expectSpoolsRemoved();
#ifndef _WIN32
  // Only the program's own user may read an upload (the Windows side has a test of its own).
  EXPECT_EQ(modes_, (std::vector<std::filesystem::perms>{std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write}));
#endif
}

TEST_F(UploadTest, ReadsAFileNameWithAnEscapedQuote) {
  // Written by hand to control the exact bytes: the header carries fw \"new\".bin with
  // backslashes, and the handler has to see the name without them.
  const std::string body =
      "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw \\\"new\\\".bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nIMAGE\r\n--b0undary--\r\n";
  const HttpResponse r = HttpSend(HttpRequest{
      .method = "POST",
      .url = server_.Url("/api/v1/upgrade"),
      .headers = {"Content-Type: multipart/form-data; boundary=b0undary"},
      .body = body,
  });
  const auto answer = nlohmann::json::parse(r.body);
  EXPECT_EQ(answer["files"][0]["fileName"], "fw \"new\".bin") << r.body;
  EXPECT_EQ(answer["files"][0]["content"], "IMAGE");
}

TEST_F(UploadTest, ReportsFormErrorsToTheHandler) {
  struct Case {
    std::string label;
    std::vector<std::string> headers;
    std::string body;
    std::string error;
  };
  // The last case declares 2000000000 bytes but carries a body of 5. That is above 1073741824 (1
  // GiB), and the refusal has to come from the declared length, since the body never reaches it.
  const std::vector<Case> cases = {
      {"not a form", {"Content-Type: application/json"}, "{}",
       "the request is not a multipart/form-data form"},
      {"no boundary", {"Content-Type: multipart/form-data"}, "--x--", "the multipart form has no valid boundary"},
      {"missing closing delimiter", {"Content-Type: multipart/form-data; boundary=x"},
       "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n",
       "multipart body ends without its closing delimiter"},
      {"declared larger than the bound",
       {"Content-Type: multipart/form-data; boundary=x", "Content-Length: 2000000000"}, "--x--",
       "the multipart body is larger than 1073741824 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HttpResponse r = HttpSend(HttpRequest{
        .method = "POST", .url = server_.Url("/api/v1/upgrade"), .headers = c.headers, .body = c.body});
    // The handler runs in all four cases, so the failure shows in the JSON text and not in the
    // status.
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(nlohmann::json::parse(r.body)["error"], c.error);
  }
}

TEST_F(UploadTest, RemovesTheSpoolWhenTheHandlerFails) {
  const HttpResponse r = HttpSend(HttpRequest{
      .method = "POST",
      .url = server_.Url("/api/v1/throwsAfterUpload"),
      .form = {{.name = "file", .value = "bytes", .fileName = "a.bin"}},
  });
  EXPECT_EQ(r.status, 500);
  expectSpoolsRemoved();
}

// The page sends one upload per selected machine at once: those that do not fit in the spool
// budget beside the others wait for room instead of failing.
TEST(UploadBudget, UploadsWaitForSpoolRoom) {
  // 262144 bytes. Two images take 204800 and leave 57344 for framing; a third would bring the sum
  // to 307200, so it has to wait.
  constexpr std::uint64_t kBudget = 256 * 1024;
  constexpr int kUploads = 6;
  const std::string image(100 * 1024, 'i');  // two fit at once, with their framing
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  test::TestServer server(
      [&](Engine& engine) {
        engine.Group("/api/v1/").Post("upgrade", [&](Context& c) -> awaitable<void> {
          auto form = co_await c.Multipart();
          // Counted after the form is received and counted down while the form is still held, so
          // the count cannot exceed the number of forms alive.
          const int now = ++inside;
          // Raises the maximum without a lock. A failed exchange reloads seen, so the loop either
          // stores now or stops once another handler has stored a value at least as large.
          for (int seen = mostInside; now > seen && !mostInside.compare_exchange_weak(seen, now);) {
          }
          // Hold the spool a moment, as a transfer to a machine would.
          boost::asio::steady_timer hold(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(50));
          // Suspends the coroutine instead of blocking its thread, so other uploads can proceed
          // and overlap with this one.
          co_await hold.async_wait(boost::asio::use_awaitable);
          --inside;
          c.Json(200, {{"ok", bool(form)}, {"error", form ? "" : form.error().text}});
        });
      },
      ServerLimits{.spoolBudgetBytes = kBudget});
  // Declared after server: a future from std::async blocks in its destructor until its thread is
  // done, so the clients finish before the server is destroyed even if the test leaves early.
  std::vector<std::future<HttpResponse>> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.push_back(std::async(std::launch::async, [&] {
      return HttpSend(HttpRequest{.method = "POST",
                                  .url = server.Url("/api/v1/upgrade"),
                                  .form = {{.name = "file", .value = image, .fileName = "fw.bin"}}});
    }));
  }
  for (auto& upload : uploads) {
    const HttpResponse r = upload.get();
    EXPECT_EQ(r.status, 200) << r.error;
    // The keys come in alphabetical order because the JSON object sorts them, not in the order the
    // handler wrote them.
    EXPECT_EQ(r.body, R"({"error":"","ok":true})");
  }
  // An upper bound and not an equality, since scheduling may let fewer than two handlers overlap.
  EXPECT_LE(mostInside.load(), 2);

  // One upload larger than the whole budget fails with a clear text.
  const HttpResponse tooBig = HttpSend(HttpRequest{
      .method = "POST",
      .url = server.Url("/api/v1/upgrade"),
      .form = {{.name = "file", .value = std::string(kBudget, 'x'), .fileName = "fw.bin"}}});
  // The file content alone equals the budget of 262144 bytes, so the framing around it takes the
  // body over. Such an upload could wait for ever, hence an error instead of a wait.
  EXPECT_NE(tooBig.body.find("larger than the spool budget of 262144 bytes"), std::string::npos) << tooBig.body;
}

}  // namespace
}  // namespace kestrium::http

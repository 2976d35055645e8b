// SPDX-License-Identifier: Apache-2.0
#include "transport/limits.h"
#include "transport/transport.h"

#include "support/local_server.h"
#include "support/run_coroutine.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace kestrium::transport {
namespace {

using namespace std::chrono_literals;
using test::ReceivedRequest;
using test::LocalServer;
using test::RunCoroutine;

// Exercises the transport against local servers over real sockets: the server's handler records
// what arrived or picks the answer, and the test then compares that with the reply or error it
// got. get() and post() build requests with a limit of 3 s, everyRequest() turns an answer
// function into a loop over one connection, and RunCoroutine() drives a single Send() to its
// result. Handlers refer to the test's local variables, so these are declared before the server
// that uses them.
Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  request.timeLimit = 3000ms;
  return request;
}

Request post(std::string url, std::string body, std::vector<std::string> headers = {}) {
  Request request;
  request.method = Method::kPost;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = Body(std::move(body));
  request.timeLimit = 3000ms;
  return request;
}

std::string randomBytes(std::size_t size) {
  // The fixed seed gives the same bytes in each run, so a failure with this content can be
  // repeated.
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Serves every request of a connection with `answer`, keeping the connection for the next one.
LocalServer::Serve everyRequest(std::function<void(test::Connection&, const ReceivedRequest&)> answer) {
  // `answer` is copied into the returned function, which is called after everyRequest() has
  // returned. The loop ends when ReadHttpRequest() gives no request.
  return [answer](test::Connection& connection) {
    while (auto request = connection.ReadHttpRequest()) answer(connection, *request);
  };
}

// GoogleTest builds a new fixture for each test, so an own address or open connections of one
// test's transport do not reach the next test.
class TransportTest : public ::testing::Test {
 protected:
  Transport transport_;
};

TEST_F(TransportTest, PostSendsBodyAndHeadersWithoutExpectAndAnyStatusIsAReply) {
  const std::string body = randomBytes(3 * 1024 * 1024);  // large enough for curl to ask for 100-continue
  std::optional<ReceivedRequest> received;
  LocalServer server(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
    received = request;
    connection.WriteHttpResponse(500, {}, "{\"code\":200}");
  }));

  auto reply = RunCoroutine(transport_.Send(
      post("http://" + server.Address() + "/api", body, {"Content-Type: application/json", "Authorization: Bearer "})));

  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, "{\"code\":200}");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->method, "POST");
  EXPECT_EQ(received->target, "/api");
  EXPECT_FALSE(received->Header("Expect").has_value());
  EXPECT_EQ(received->Header("Content-Type"), "application/json");
  // The header was given with a trailing space and no token after it; the value has to arrive with
  // that space, not trimmed.
  EXPECT_EQ(received->Header("Authorization"), "Bearer ");
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 3 MiB of random bytes.
  EXPECT_TRUE(received->body == body) << "the body arrived changed";
}

TEST_F(TransportTest, EmptyPostBodyIsSentAsZeroBytes) {
  std::optional<ReceivedRequest> received;
  LocalServer server(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
    received = request;
    connection.WriteHttpResponse(200, {}, "{}");
  }));
  auto reply = RunCoroutine(transport_.Send(post("http://" + server.Address() + "/reboot", "")));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->method, "POST");
  // An empty POST still has to announce its length; without the header a server could not tell an
  // empty body from a missing length.
  EXPECT_EQ(received->Header("Content-Length"), "0");
}

TEST_F(TransportTest, ResumesOnTheCallersThread) {
  LocalServer server(everyRequest([](test::Connection& connection, const ReceivedRequest&) {
    connection.WriteHttpResponse(200, {}, "ok");
  }));
  boost::asio::io_context io;
  std::thread::id resumedOn;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // io.run() is called on the test's own thread, so the coroutine has to continue there
        // after the await, wherever the transfer itself was done.
        co_await transport_.Send(get("http://" + server.Address() + "/"));
        resumedOn = std::this_thread::get_id();
      },
      boost::asio::detached);
  io.run();
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(TransportTest, RedirectsTurnPostIntoGetExceptTemporaryAndPermanent) {
  struct Case {
    int status;
    std::string method;
    std::string body;
  };
  const std::vector<Case> cases = {
      {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "form"}, {308, "POST", "form"}};
  for (const auto& expected : cases) {
    std::optional<ReceivedRequest> landed;
    LocalServer server(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
      // The first hop answers with the status under test; whatever request follows it takes the
      // other branch and is recorded as `landed`.
      if (request.target == "/start") {
        connection.WriteHttpResponse(expected.status, {"Location: /landing"}, "");
      } else {
        landed = request;
        connection.WriteHttpResponse(200, {}, "landed");
      }
    }));
    auto reply = RunCoroutine(transport_.Send(post("http://" + server.Address() + "/start", "form")));
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ(reply->body, "landed") << expected.status;
    ASSERT_TRUE(landed.has_value()) << expected.status;
    EXPECT_EQ(landed->method, expected.method) << expected.status;
    EXPECT_EQ(landed->body, expected.body) << expected.status;
  }
}

TEST_F(TransportTest, RedirectsAreFollowedOnlyOnTheAddressTheRequestWentTo) {
  // "elsewhere" stands for any other listener, the program's own one included.
  std::mutex mutex;
  std::vector<std::string> elsewhereGot;
  LocalServer elsewhere(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
    {
      std::lock_guard lock(mutex);
      elsewhereGot.push_back(request.method + " " + request.target);
    }
    connection.WriteHttpResponse(200, {}, "elsewhere");
  }));
  struct Case {
    std::string name;
    // A function rather than a text, because the machine's port is known only once the server of
    // that case has been built.
    std::function<std::string(const LocalServer& machine)> location;
    bool elsewhereIsOwn;
    std::string landedBody;  // empty: the request fails
    std::string errorPart;
  };
  const std::string elsewhereAddress = elsewhere.Address();
  const std::vector<Case> cases = {
      {"relative path", [](const LocalServer&) { return "/landing"; }, false, "landed", ""},
      {"absolute URL, same address",
       [](const LocalServer& machine) { return "http://" + machine.Address() + "/landing"; }, false, "landed", ""},
      {"another port", [&](const LocalServer&) { return "http://" + elsewhereAddress + "/api/v1/setAuthInfo"; },
       false, "", "redirect to " + elsewhereAddress + " refused"},
      {"the program's own address",
       [&](const LocalServer&) { return "http://" + elsewhereAddress + "/api/v1/open?address=x"; }, true, "",
       "refused: " + elsewhereAddress + " is this program's own address"},
  };
  for (const auto& c : cases) {
    LocalServer machine(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
      if (request.target == "/login") {
        // 307 keeps the method and the body, so a followed hop shows up as "POST landed", and one
        // followed to the other listener would carry the login data there.
        connection.WriteHttpResponse(307, {"Location: " + c.location(machine)}, "");
      } else {
        connection.WriteHttpResponse(200, {}, request.method + " landed");
      }
    }));
    // A new Transport for each case confines SetOwnAddress() to the case that asks for it;
    // otherwise the same address is refused merely as a different one.
    Transport transport;
    if (c.elsewhereIsOwn) transport.SetOwnAddress({boost::asio::ip::make_address_v4("127.0.0.1"), elsewhere.Port()});
    const std::string url = "http://" + machine.Address() + "/login";
    auto reply = RunCoroutine(transport.Send(post(url, "{\"username\":\"admin\"}")));
    if (c.landedBody.empty()) {
      ASSERT_FALSE(reply.has_value()) << c.name;
      // rfind() from position 0 can match only at the start, so this is a prefix test: more text
      // may follow errorPart.
      EXPECT_EQ(reply.error().text.rfind("Post \"" + url + "\": " + c.errorPart, 0), 0u)
          << c.name << ": " << reply.error().text;
    } else {
      ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error().text;
      EXPECT_EQ(reply->body, "POST " + c.landedBody) << c.name;
    }
  }
  std::lock_guard lock(mutex);
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(elsewhereGot.empty()) << "a refused hop was sent: " << elsewhereGot.front();
}

TEST_F(TransportTest, NoRequestGoesToTheProgramsOwnAddress) {
  std::atomic<int> requests{0};
  LocalServer own(everyRequest([&](test::Connection& connection, const ReceivedRequest&) {
    ++requests;
    connection.WriteHttpResponse(200, {}, "{}");
  }));
  transport_.SetOwnAddress({boost::asio::ip::make_address_v4("127.0.0.1"), own.Port()});
  for (const std::string host : {"127.0.0.1", "0.0.0.0", "[::ffff:127.0.0.1]"}) {
    const std::string url = "http://" + host + ":" + std::to_string(own.Port()) + "/api/v1/setAuthInfo";
    auto reply = RunCoroutine(transport_.Send(post(url, "{}")));
    ASSERT_FALSE(reply.has_value()) << host;
#ifdef _WIN32
    // An IPv6 socket there reaches no IPv4 address: the connection itself fails.
    if (host.starts_with("[::ffff:")) continue;
#endif
    EXPECT_NE(reply.error().text.find("is this program's own address"), std::string::npos) << reply.error().text;
  }
  // The errors alone would not show that nothing was sent; the handler's counter does.
  EXPECT_EQ(requests, 0);
}

TEST_F(TransportTest, EndlessRedirectsStopWithAnError) {
  LocalServer server(everyRequest([](test::Connection& connection, const ReceivedRequest& request) {
    // Each target is one character longer, /a, /ax, /axx and so on, so no URL repeats and only a
    // limit on the number of hops can end the chain early.
    connection.WriteHttpResponse(302, {"Location: " + request.target + "x"}, "");
  }));
  auto reply = RunCoroutine(transport_.Send(get("http://" + server.Address() + "/a")));
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().text.find("Maximum (10) redirects"), std::string::npos) << reply.error().text;
}

TEST_F(TransportTest, CookieClientKeepsCookiesOfRedirectsForItsLaterRequestsOnly) {
  std::vector<ReceivedRequest> received;
  std::mutex mutex;
  LocalServer server(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
    {
      std::lock_guard lock(mutex);
      received.push_back(request);
    }
    if (request.target == "/login") {
      // The cookie comes with the redirect itself, so it has to be stored before the next hop is
      // made, not just when the final reply is in.
      connection.WriteHttpResponse(303, {"Set-Cookie: ci_session=abc123; Path=/", "Location: /dashboard"}, "");
    } else {
      connection.WriteHttpResponse(200, {}, "page");
    }
  }));
  const std::string base = "http://" + server.Address();

  CookieClient client(transport_);
  ASSERT_TRUE(RunCoroutine(client.Send(post(base + "/login", "password=x"))).has_value());
  ASSERT_TRUE(RunCoroutine(client.Send(post(base + "/settings", "form"))).has_value());
  // A second client on the same transport and a plain Send() both have to go without the first
  // client's cookie: cookies belong to the CookieClient, not to the transport or the host.
  CookieClient other(transport_);
  ASSERT_TRUE(RunCoroutine(other.Send(get(base + "/other"))).has_value());
  ASSERT_TRUE(RunCoroutine(transport_.Send(get(base + "/plain"))).has_value());

  // Five requests in order: /login, the hop to /dashboard, /settings, /other and /plain, at
  // indexes 0 to 4.
  ASSERT_EQ(received.size(), 5u);
  EXPECT_FALSE(received[0].Header("Cookie").has_value());
  EXPECT_EQ(received[1].target, "/dashboard");
  EXPECT_EQ(received[1].Header("Cookie"), "ci_session=abc123");
  EXPECT_EQ(received[2].target, "/settings");
  EXPECT_EQ(received[2].Header("Cookie"), "ci_session=abc123");
  EXPECT_FALSE(received[3].Header("Cookie").has_value());
  EXPECT_FALSE(received[4].Header("Cookie").has_value());
}

TEST_F(TransportTest, ErrorsNameMethodUrlAndCause) {
  const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/api/v1/auth/login";
  auto refused = RunCoroutine(transport_.Send(post(refusedUrl, "{}")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Post \"" + refusedUrl + "\": connect: Connection refused");

  // This server reads and does not answer, so the wait ends through the request's own limit,
  // lowered below from the 3 s of get() to 300 ms.
  LocalServer silent([](test::Connection& connection) { connection.ReadToEnd(); });
  Request request = get("http://" + silent.Address() + "/stats");
  request.timeLimit = 300ms;
  auto timedOut = RunCoroutine(transport_.Send(std::move(request)));
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().text, "Get \"http://" + silent.Address() + "/stats\": timeout after 300 ms");
}

TEST_F(TransportTest, ReplyBodiesAreCapped) {
  const std::string atLimit(kReplyBodyLimit, 'x');
  LocalServer server(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
    // The limit is inclusive: a body of exactly kReplyBodyLimit bytes is returned whole, and a
    // single byte more makes the request fail instead of giving a truncated body.
    connection.WriteHttpResponse(200, {}, request.target == "/fits" ? atLimit : atLimit + "y");
  }));
  auto fits = RunCoroutine(transport_.Send(get("http://" + server.Address() + "/fits")));
  ASSERT_TRUE(fits.has_value()) << fits.error().text;
  EXPECT_EQ(fits->body.size(), kReplyBodyLimit);

  auto tooLarge = RunCoroutine(transport_.Send(get("http://" + server.Address() + "/big")));
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_NE(tooLarge.error().text.find("reply body larger than " + std::to_string(kReplyBodyLimit) + " bytes"), std::string::npos)
      << tooLarge.error().text;
}

TEST_F(TransportTest, RequestsRunSideBySide) {
  // Each reply waits until every request has arrived: only concurrent requests can finish.
  constexpr int kRequests = 20;
  std::atomic<int> arrived{0};
  LocalServer server(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
    ++arrived;
    // The wait is bounded by 500 steps of 10 ms, about 5 s, but a request gives up after 3 s.
    // Requests sent one after another would therefore time out and leave their bodies empty.
    for (int i = 0; i < 500 && arrived < kRequests; ++i) std::this_thread::sleep_for(10ms);
    connection.WriteHttpResponse(200, {}, request.target);
  }));
  boost::asio::io_context io;
  // Sized up front, so each coroutine writes its own element; they all resume on the thread in
  // io.run(), so no lock is needed.
  std::vector<std::string> bodies(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    // The coroutines start inside io.run(), after this loop has ended, so the lambda needs its own
    // copy of i.
    boost::asio::co_spawn(
        io,
        [&, i]() -> boost::asio::awaitable<void> {
          auto reply = co_await transport_.Send(get("http://" + server.Address() + "/" + std::to_string(i)));
          if (reply) bodies[i] = reply->body;
        },
        boost::asio::detached);
  }
  io.run();
  for (int i = 0; i < kRequests; ++i) {
    std::string path = "/";
    path += std::to_string(i);
    EXPECT_EQ(bodies[i], path);
  }
}

TEST_F(TransportTest, AClosingRequestLeavesNoConnectionForTheNext) {
  struct Case {
    Connection first;
    int connections;  // after the second request
  };
  // With kKeep the second request reuses the first connection and the count stays 1; with kClose
  // there is nothing left to reuse, so a second connection is opened and the count is 2.
  for (const Case c : {Case{Connection::kKeep, 1}, Case{Connection::kClose, 2}}) {
    LocalServer server(everyRequest([](test::Connection& connection, const ReceivedRequest&) {
      connection.WriteHttpResponse(200, {}, "ok");
    }));
    Request first = get("http://" + server.Address() + "/first");
    first.connection = c.first;
    ASSERT_TRUE(RunCoroutine(transport_.Send(std::move(first))).has_value());
    ASSERT_TRUE(RunCoroutine(transport_.Send(get("http://" + server.Address() + "/second"))).has_value());
    EXPECT_EQ(server.Connections(), c.connections) << (c.first == Connection::kClose ? "close" : "keep");
  }
}

TEST(TransportShutdownTest, RequestsInFlightEndWithAnErrorWhenTheTransportStops) {
  LocalServer silent([](test::Connection& connection) { connection.ReadToEnd(); });
  boost::asio::io_context io;
  std::optional<Result<Reply>> outcome;
  // Held by pointer, so that the test can destroy the transport while its Send() is still
  // suspended.
  auto transport = std::make_unique<Transport>();
  Request request = get("http://" + silent.Address() + "/");
  // Far longer than the test takes, so a timeout cannot be mistaken for the error that stopping
  // gives.
  request.timeLimit = 60000ms;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { outcome = co_await transport->Send(std::move(request)); },
      boost::asio::detached);
  std::thread network([&io] { io.run(); });
  // The server has to have seen the connection before the transport goes; stopping it earlier
  // would test a request that had not got that far.
  EXPECT_TRUE(test::WaitUntil([&] { return silent.Connections() == 1; }, 5000ms));
  transport.reset();
  // io.run() returns once the coroutine has ended, so after the join `outcome` is read without a
  // lock.
  network.join();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_NE(outcome->error().text.find("the transport has stopped"), std::string::npos);
}

// The order of the members matters: path_ is built from folder_, which therefore comes first and
// is also destroyed last. SetUp() runs once all of them exist and writes content_ to path_.
class FileBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty folder path, path_ would be plain image.bin in the current directory. A fatal
    // failure here ends SetUp() before the file is written and keeps the test body from running.
    ASSERT_FALSE(folder_.path().empty());
    std::ofstream(path_, std::ios::binary) << content_;
  }

  test::TemporaryFolder folder_;
  const std::filesystem::path path_ = folder_.path() / "image.bin";
  const std::string content_ = randomBytes(5 * 1024 * 1024 + 17);
};

TEST_F(FileBodyTest, UploadStreamsTheFileRangeBetweenPrefixAndSuffix) {
  // The range ends at 1000 + 4194307 = 4195307, well inside the file of 5242897 bytes, so reading
  // from the file's start or on to its end would change the body.
  const std::uint64_t offset = 1000, size = 4 * 1024 * 1024 + 3;
  std::optional<ReceivedRequest> received;
  LocalServer server(everyRequest([&](test::Connection& connection, const ReceivedRequest& request) {
    received = request;
    connection.WriteHttpResponse(200, {}, "{}");
  }));
  auto body = Body::FileRange("--head\r\n", path_, offset, size, "\r\n--tail--\r\n");
  ASSERT_TRUE(body.has_value()) << body.error().text;
  Request request = post("http://" + server.Address() + "/upgrade", "");
  request.body = std::move(*body);

  Transport transport;
  auto reply = RunCoroutine(transport.Send(std::move(request)));

  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(received->body == "--head\r\n" + content_.substr(offset, size) + "\r\n--tail--\r\n");
}

TEST_F(FileBodyTest, ReadsAgainFromAnyPositionAndReportsAShortFile) {
  auto body = Body::FileRange("ab", path_, 10, 5, "yz");
  ASSERT_TRUE(body.has_value());
  // Two bytes of prefix, five of the file and two of suffix.
  EXPECT_EQ(body->Size(), 9u);
  char buffer[16];
  auto all = body->Read(buffer, sizeof buffer);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(std::string(buffer, *all), "ab" + content_.substr(10, 5) + "yz");
  // Position 3 is one past the two prefix bytes, so it is file byte 10 + 1 = 11; the four bytes
  // read next end exactly where the suffix begins.
  ASSERT_TRUE(body->Seek(3));
  auto rest = body->Read(buffer, 4);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(std::string(buffer, *rest), content_.substr(11, 4));
  // 10 lies beyond the size of 9, so the seek is refused.
  EXPECT_FALSE(body->Seek(10));

  // Only two of the ten bytes exist, yet FileRange() succeeds: the shortfall is reported by
  // Read(), so callers have to check there too.
  auto beyond = Body::FileRange("", path_, content_.size() - 2, 10, "");
  ASSERT_TRUE(beyond.has_value());
  auto shortRead = beyond->Read(buffer, sizeof buffer);
  ASSERT_FALSE(shortRead.has_value());
  EXPECT_NE(shortRead.error().text.find("ends before its upload range"), std::string::npos);

  EXPECT_FALSE(Body::FileRange("", path_.string() + ".missing", 0, 1, "").has_value());
}

}  // namespace
}  // namespace kestrium::transport

// SPDX-License-Identifier: Apache-2.0
// POST /api/v1/upgrade against a fake kr5 machine whose login works and whose upgrade page answers
// with something that is not a JSON object.
#include "controller/miner/upgrade.h"

#include "support/capturing_sink.h"
#include "support/local_server.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace kestrium::controller {
namespace {

using test::Connection;
using test::LocalServer;

// Sends `request` whole to the server and gives the body of its answer (the server closes).
std::string exchange(std::uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  Connection connection(std::move(socket), nullptr);
  connection.Write(request);
  // This returns only when the server closes the connection, so the request has to ask for that
  // with "Connection: close".
  const std::string answer = connection.ReadToEnd();
  // The body starts after the first blank line, four characters past where it is found. An answer
  // without one is returned whole.
  const auto head = answer.find("\r\n\r\n");
  return head == std::string::npos ? answer : answer.substr(head + 4);
}

// Builds a multipart upload with one small file by hand; the machine to upgrade goes in the query.
// Content-Length is computed from the body, so the body can be edited without touching the header.
std::string upgradeRequest(const std::string& host, const std::string& machine) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n\r\nimage bytes\r\n--b--\r\n";
  return "POST /api/v1/upgrade?ip=" + machine + " HTTP/1.1\r\nHost: " + host +
         "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UpgradeTest, ReplyThatIsNotAJsonObjectAnswersTheTransferError) {
  test::CapturingSink lines;
  const service::Services services(lines);
  test::TestServer server([&](http::Engine& engine) {
    engine.Group("/api/v1/").Post("upgrade", [&](http::Context& ctx) { return Upgrade(services, ctx); });
  });
  // An HTML page, a JSON array and an empty body. The fake machine sends them all with status 200,
  // so only the body can reveal the failure.
  for (const std::string_view reply : {"<html><body>502 Bad Gateway</body></html>", "[200]", ""}) {
    LocalServer machine(
        [&](Connection& connection) {
          // One connection may carry several requests, so the machine answers until no further
          // request arrives. The login gets a token, which lets the upgrade go on; every other
          // target gets the reply under test.
          while (auto request = connection.ReadHttpRequest()) {
            const bool login = request->target == "/api/v1/auth/login";
            connection.WriteHttpResponse(200, {}, login ? R"({"code":200,"data":{"accessToken":"t"}})" : reply);
          }
        },
        LocalServer::Kind::kTls);
    const auto answer =
        nlohmann::json::parse(exchange(server.Port(), upgradeRequest(server.HostPort(), machine.Address())));
    EXPECT_EQ(answer["code"], 500) << reply;
    EXPECT_EQ(answer["message"], "ERROR") << reply;
    // Only the prefix is compared, because the rest of the text may differ with the reply.
    EXPECT_TRUE(answer["data"].get<std::string>().starts_with("something error2: ")) << answer;
  }
}

}  // namespace
}  // namespace kestrium::controller

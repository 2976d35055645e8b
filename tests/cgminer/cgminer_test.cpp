// SPDX-License-Identifier: Apache-2.0
#include "cgminer/cgminer.h"
#include "cgminer/limits.h"

#include "support/local_server.h"
#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <future>
#include <variant>

namespace kestrium::cgminer {
namespace {

using test::Connection;
using test::LocalServer;
using test::RunCoroutine;

// Checks one command exchange with a machine over TCP: the request's text, where the reply ends,
// and the code and text of each failure. The network tests script the machine's side in a
// LocalServer callback and drive RunCommand to its end with RunCoroutine. The server has to exist
// first, because its port goes into New.
TEST(CGMinerTest, RequestFormAndServerText) {
  EXPECT_EQ(CommandRequest("stats", ""), R"({"command":"stats"})");
  EXPECT_EQ(CommandRequest("x", "y"), R"({"command":"x","parameter":"y"})");
  EXPECT_EQ(CommandRequest("a\"b", "0,1"), R"({"command":"a\"b","parameter":"0,1"})");
  EXPECT_EQ(New("192.168.1.20", 4028).server, "192.168.1.20:4028");
}

TEST(CGMinerTest, RequestIsWrittenOnceEndedByALineEnd) {
  std::promise<std::string> received;
  LocalServer server([&](Connection& connection) {
    std::string request = connection.ReadSome();
    // The explicit length keeps the NUL; built from the bare literal, the string would stop before
    // it and the reply would lack its end mark.
    connection.Write(std::string("{}\0", 3));
    request += connection.ReadToEnd();  // anything else the client sends before it closes
    received.set_value(request);
  });
  auto reply = RunCoroutine(New("127.0.0.1", server.Port()).RunCommand("summary", ""));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(*reply, "{}");
  // The promise is fulfilled only after the client has closed the connection, which may be later
  // than RunCommand's return, so the wait is bounded.
  auto request = received.get_future();
  ASSERT_EQ(request.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(request.get(), "{\"command\":\"summary\"}\n");
}

TEST(CGMinerTest, ReplyEndsAtANulALineEndAfterTheValueOrTheClose) {
  using common::ErrorCode;
  struct Case {
    std::vector<std::string> pieces;  // written one after the other
    // When false, the server holds the connection open, so the client has to find the end in the
    // bytes alone.
    bool closeAfter;
    std::variant<std::string, ErrorCode> outcome;  // the reply, or the error's code
  };
  // A string of length one; appending the literal "\0" would add nothing.
  const std::string nul(1, '\0');
  // A lone NUL is a successful empty reply, while a close without a byte is an error. Only the
  // '\n' is taken off at a line end: "\r\n" after the object leaves its '\r' in the reply. Braces,
  // escaped quotes and line ends inside a string neither close the value nor end the reply.
  const std::vector<Case> cases = {
      {{"{\"a\":1}" + nul}, false, "{\"a\":1}"},
      {{"{\"a\":1}" + nul + "junk{["}, true, "{\"a\":1}"},
      {{"{\"a\":1}" + nul + nul + nul}, true, "{\"a\":1}"},
      {{"{\"STATUS\":", "[]}" + nul}, false, "{\"STATUS\":[]}"},
      {{nul}, true, ""},
      // Closed without a NUL: what came is the reply.
      {{"{\"a\":1}"}, true, "{\"a\":1}"},
      {{"<html>"}, true, "<html>"},
      // A line end ends it once a value has begun and nothing is left open, with the connection
      // still open.
      {{"{\"a\":1}\n"}, false, "{\"a\":1}"},
      {{"{\"a\":1}", "\r\n", "more"}, false, "{\"a\":1}\r"},
      {{"\r\n{\"a\":1}\n"}, false, "\r\n{\"a\":1}"},
      {{"{\"a\":\n[1,\n2]}\n"}, false, "{\"a\":\n[1,\n2]}"},
      {{"{\"a\":\"x\ny}\\\"\n\"}\n"}, false, "{\"a\":\"x\ny}\\\"\n\"}"},
      {{"{\"a\":1}{\"b\":2}\n"}, false, "{\"a\":1}{\"b\":2}"},
      // Closed inside a value: cut short; closed before any byte: empty.
      {{"{\"a\":[1,"}, true, ErrorCode::kCutShort},
      {{"{\"a\":\"x"}, true, ErrorCode::kCutShort},
      {{}, true, ErrorCode::kEmptyReply},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.pieces.empty() ? "(nothing)" : expected.pieces.front());
    LocalServer server([&](Connection& connection) {
      // Waits for the request, so that the reply is not written before the client has asked.
      connection.ReadSome();
      for (const auto& piece : expected.pieces) connection.Write(piece);
      if (expected.closeAfter) {
        connection.Close();
      } else {
        // Returns once the client closes, which keeps the connection open until the client has
        // decided by itself.
        connection.ReadToEnd();
      }
    });
    auto reply = RunCoroutine(New("127.0.0.1", server.Port()).RunCommand("stats", ""));
    if (const auto* text = std::get_if<std::string>(&expected.outcome)) {
      ASSERT_TRUE(reply.has_value()) << reply.error().text;
      EXPECT_EQ(*reply, *text);
    } else {
      ASSERT_FALSE(reply.has_value()) << *reply;
      EXPECT_EQ(reply.error().code, std::get<ErrorCode>(expected.outcome));
      // rfind with position 0 matches at the start only, so this is a prefix check; the cause
      // after it is left open.
      EXPECT_EQ(reply.error().text.rfind("read tcp " + server.Address() + ": ", 0), 0u) << reply.error().text;
    }
  }
}

TEST(CGMinerTest, ReplyWithoutNulWithinTheCapIsRefused) {
  LocalServer server([&](Connection& connection) {
    connection.ReadSome();
    // One byte over the cap. Blanks begin no value and the connection stays open, so neither a
    // line end nor a close can end the reply first.
    connection.Write(std::string(kReplyLimit + 1, ' '));
    connection.ReadToEnd();
  });
  auto reply = RunCoroutine(New("127.0.0.1", server.Port()).RunCommand("stats", ""));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().code, common::ErrorCode::kTooLarge);
  EXPECT_NE(reply.error().text.find("no NUL within the first " + std::to_string(kReplyLimit) + " bytes"),
            std::string::npos)
      << reply.error().text;
}

TEST(CGMinerTest, SilentMachineIsGivenUpAfterTheExchangeLimit) {
  // Reads but never answers, so the client's own time limit has to end the exchange, and the test
  // lasts that long.
  LocalServer server([](Connection& connection) { connection.ReadToEnd(); });
  auto reply = RunCoroutine(New("127.0.0.1", server.Port()).RunCommand("stats", ""));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().code, common::ErrorCode::kTimedOut);
  EXPECT_EQ(reply.error().text, "read tcp " + server.Address() + ": i/o timeout");
}

TEST(CGMinerTest, ConnectFailuresAreErrors) {
  const unsigned short port = test::UnusedPort();
  auto refused = RunCoroutine(New("127.0.0.1", port).RunCommand("stats", ""));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, common::ErrorCode::kRefused);
  EXPECT_EQ(refused.error().text, "dial tcp 127.0.0.1:" + std::to_string(port) + ": Connection refused");

  // A host name fails as a dial error too, with a text of its own instead of a system message.
  auto notAnAddress = RunCoroutine(New("miner.local", 4028).RunCommand("stats", ""));
  ASSERT_FALSE(notAnAddress.has_value());
  EXPECT_EQ(notAnAddress.error().text, "dial tcp miner.local:4028: not an address and port");
}

}  // namespace
}  // namespace kestrium::cgminer

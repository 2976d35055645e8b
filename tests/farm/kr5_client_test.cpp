// SPDX-License-Identifier: Apache-2.0
// The kr5 client against simulated machines: logins as the machine receives them, both profiles,
// the machine's failure texts, connection reuse, and a firmware image streamed from a file range.
#include "controller/miner/kr5_controller.h"
#include "service/base/kr5.h"
#include "service/base/limits.h"
#include "transport/limits.h"
#include "transport/multipart.h"

#include "support/capturing_sink.h"
#include "support/farmsim.h"
#include "support/run_coroutine.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <random>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::RunCoroutine;

// Runs the kr5 client's coroutines to completion against one simulated machine, then asks the
// simulator what the machine received and what state it ended in. Login comes first, because the
// token it gives goes into the later reads, commands and uploads. Results are either a value or an
// error with a text, and the failure tests check that text. The fixture is built anew for each
// test, so a changed password or an injected fault does not reach the next one.
class Kr5FarmTest : public ::testing::Test {
 protected:
  // Takes a new snapshot of the machine at each call, so it must run after the operation it
  // checks. For web requests the kind is the path without host or query.
  json lastRequest(const std::string& kind) { return farm_.Machine(ip_)["lastRequests"][kind]; }

  // Members are initialised in the order they are declared: ip_ is read from farm_, and services_
  // is built on lines_. Moving either pair around would use an object before it exists.
  test::FarmSim farm_{{.first = "127.1.7.1", .kr5 = 1, .krx = 0}};
  const std::string ip_ = farm_.Address(0);
  test::CapturingSink lines_;
  Services services_{lines_};
};

TEST_F(Kr5FarmTest, OneOperationLogsInReadsAndCommandsOverOneConnection) {
  const Kr5Client kr5 = ServiceKr5(services_);
  auto token = RunCoroutine(kr5.auth(ip_));
  ASSERT_TRUE(token.has_value()) << token.error().text;
  const json login = lastRequest("/api/v1/auth/login");
  // Compared as text, not as parsed JSON, so the member order and the spaces inside the braces
  // count too.
  EXPECT_EQ(login["body"], R"({ "username": "admin", "password": "tulex" })");
  EXPECT_EQ(login["contentType"], "application/json");

  auto temperature = RunCoroutine(kr5.kr5Get("https://" + ip_ + "/api/v1/systemInfo/tempAndSpeed", *token));
  ASSERT_TRUE(temperature.has_value()) << temperature.error().text;
  EXPECT_EQ((*temperature)["temperature"], farm_.Machine(ip_)["temperature"]);

  const std::string locate = Kr5Body({{"status", "1"}});
  auto led = RunCoroutine(kr5.kr5Post("https://" + ip_ + "/api/v1/systemInfo/setRedLedStatus", *token, locate));
  ASSERT_TRUE(led.has_value()) << led.error().text;
  // One snapshot after the last request serves the LED, header, body and connection checks, so
  // they all describe the same moment.
  const json machine = farm_.Machine(ip_);
  EXPECT_EQ(machine["led"], true);
  EXPECT_EQ(machine["lastRequests"]["/api/v1/systemInfo/setRedLedStatus"]["authorization"], "Bearer " + *token);
  EXPECT_EQ(machine["lastRequests"]["/api/v1/systemInfo/setRedLedStatus"]["body"], R"({ "status": "1" })");
  // The login, the read and the command are three requests; a count of 1 means the second and
  // third went over the connection the first one opened.
  EXPECT_EQ(machine["tlsAccepted"], 1) << "the transport did not reuse its connection";
}

TEST_F(Kr5FarmTest, ControllerProfileLogsInWithTheCallersCredentials) {
  // The quote in the password makes the login body show its escaping: s"cret must arrive as
  // s\"cret.
  farm_.SetState(ip_, {{"webUser", "op"}, {"webPassword", "s\"cret"}});
  auto token = RunCoroutine(controller::ControllerKr5(services_, "op", "s\"cret", controller::PairsTried::kOwnOnly).auth(ip_));
  ASSERT_TRUE(token.has_value()) << token.error().text;
  EXPECT_EQ(lastRequest("/api/v1/auth/login")["body"], R"({ "username": "op", "password": "s\"cret" })");

  auto refused = RunCoroutine(ServiceKr5(services_).auth(ip_));  // the settings still hold admin/tulex
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "username or password error");
}

TEST_F(Kr5FarmTest, LoginOutcomes) {
  struct Case {
    std::string name;
    json faults;
    std::optional<std::string> error;  // nullopt: the login succeeds; "": any decoder error
  };
  // Transport failures name the method and the quoted URL, so the expected texts below are built
  // from this address.
  const std::string url = "https://" + ip_ + "/api/v1/auth/login";
  const std::vector<Case> cases = {
      {"status 500, code 200", {{"httpStatus", 500}}, std::nullopt},
      {"data a text", {{"loginDataText", true}}, "wrong username or password"},
      {"no token", {{"loginNoToken", true}}, "login failed: the reply carries no access token"},
      {"HTML page", {{"html", true}}, ""},
      {"huge reply", {{"hugeHttp", true}}, "Post \"" + url + "\": reply body larger than " + std::to_string(transport::kReplyBodyLimit) + " bytes"},
      {"silent", {{"silent", true}}, "Post \"" + url + "\": timeout after 3000 ms"},
  };
  for (const auto& expected : cases) {
    // The reset comes before the new faults, so that no case builds on the one before it.
    farm_.ResetMachine(ip_);
    farm_.SetFaults(ip_, expected.faults);
    auto token = RunCoroutine(ServiceKr5(services_).auth(ip_));
    if (!expected.error) {
      // The streamed error() is evaluated only when the expectation fails, which is when token
      // holds no value and an error exists.
      EXPECT_TRUE(token.has_value()) << expected.name << ": " << token.error().text;
    } else if (expected.error->empty()) {
      ASSERT_FALSE(token.has_value()) << expected.name;
      // The JSON library adds the position and details to its message, so only its fixed words are
      // looked for.
      EXPECT_NE(token.error().text.find("parse error"), std::string::npos) << expected.name << ": " << token.error().text;
    } else {
      ASSERT_FALSE(token.has_value()) << expected.name;
      EXPECT_EQ(token.error().text, *expected.error) << expected.name;
    }
  }
}

TEST_F(Kr5FarmTest, RefusedCommandGivesTheMachinesMessage) {
  const Kr5Client kr5 = ServiceKr5(services_);
  auto token = RunCoroutine(kr5.auth(ip_));
  ASSERT_TRUE(token.has_value()) << token.error().text;
  // Set after the login, so a valid token is already held and the refusal concerns the command.
  farm_.SetFaults(ip_, {{"commandFails", true}});
  auto reboot = RunCoroutine(kr5.kr5Post("https://" + ip_ + "/api/v1/cgminer/reboot", *token, ""));
  ASSERT_FALSE(reboot.has_value());
  // The wording is left open: the text must exist and must not be "<nil>", the form a null value
  // takes in the LED request body.
  EXPECT_FALSE(reboot.error().text.empty());
  EXPECT_NE(reboot.error().text, "<nil>");
  EXPECT_EQ(farm_.Machine(ip_)["rebootCount"], 0);
}

// Hashes in one call and writes two hex digits a byte, high half first: 0xA7 gives 10 and 7, so
// "a7".
std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

TEST_F(Kr5FarmTest, FirmwareStreamsFromAFileRange) {
  // A spool file as the HTTP layer leaves it: the image lies between other bytes.
  std::mt19937 random(11);
  // The size is 20971525 bytes, an odd number, so reading in blocks of any even size ends with a
  // partial block. The fixed seed gives the same image at each run.
  std::string image(20 * 1024 * 1024 + 5, '\0');
  for (auto& byte : image) byte = static_cast<char>(random());
  test::TemporaryFolder folder;
  const auto spool = folder.path() / "upload.spool";
  const std::string before = "--form head--", after = "--form tail--";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // file is read as a body.
  std::ofstream(spool, std::ios::binary) << before << image << after;

  auto token = RunCoroutine(controller::ControllerKr5(services_, "admin", "tulex", controller::PairsTried::kOwnOnly).auth(ip_));
  ASSERT_TRUE(token.has_value()) << token.error().text;
  const std::string boundary = transport::NewBoundary();
  const auto framing = transport::MultipartFilePart(boundary, "file", "fw \"1\".bin", "application/octet-stream");
  // The range starts at byte 13, the length of the text before the image, and stops where the tail
  // begins. One byte too early or too late would change the hash the machine reports.
  auto body = transport::Body::FileRange(framing.prefix, spool, before.size(), image.size(), framing.suffix);
  ASSERT_TRUE(body.has_value()) << body.error().text;
  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = "https://" + ip_ + "/api/v1/systemInfo/upgrade?keepSettings=false";
  request.headers = {"Content-Type: " + transport::MultipartContentType(boundary), "Authorization: Bearer " + *token};
  request.body = std::move(*body);
  request.timeLimit = kControllerPostLimit;

  auto reply = RunCoroutine(services_.transport().Send(std::move(request)));

  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  const json firmware = farm_.Machine(ip_)["firmware"];
  EXPECT_EQ(firmware["size"], image.size());
  EXPECT_EQ(firmware["sha256"], sha256Hex(image));
  // A bare quote would end the quoted file name in the part's header, so each one travels as %22.
  EXPECT_EQ(firmware["fileName"], "fw %221%22.bin");
  EXPECT_EQ(firmware["keepSettings"], "false");
}

}  // namespace
}  // namespace kestrium::service

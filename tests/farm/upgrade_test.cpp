// SPDX-License-Identifier: Apache-2.0
// POST /api/v1/upgrade against a simulated kr5 machine: the image that reaches it, keepSettings,
// the machine's own reply as the answer, and the failure answers. A machine answering the image
// with HTML is in tests/controller/upgrade_test.cpp.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace kestrium::test {
namespace {

using nlohmann::json;

// Each test posts a form to the app and then checks two sides: the answer the app gave, and what
// the simulated machine recorded of the requests that reached it. The path here is the machine's
// own; the app is called on /api/v1/upgrade. One FarmSim serves the whole suite and is reset
// before each test, while each test gets its own AppServer. Faults and state changes have to be
// set on the simulator before the post whose outcome they shape.
constexpr std::string_view kUpgradePath = "/api/v1/systemInfo/upgrade";

// Writes two lowercase digits per byte, high half first, so 0x0a gives "0a". The result is
// compared as text with the digest the simulator recorded, so case and leading zeros matter.
std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  for (const unsigned char byte : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The byte is unsigned, so the shift gives 0 to 15; a negative char would index before the
    // table.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Bytes that no offset or length mistake leaves unchanged.
std::string image(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 131 alone would repeat every 256 bytes; i / 977 adds one more at each multiple of 977 and
  // breaks that cycle. Byte 977 is (127987 + 1) & 0xff = 244, where the product alone would give
  // 243.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return bytes;
}

class UpgradeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { farm_ = std::make_unique<FarmSim>(FarmSimLayout{.first = "127.1.6.1", .kr5 = 1}); }
  static void TearDownTestSuite() { farm_.reset(); }
  void SetUp() override { farm_->Reset(); }

  static std::string machine() { return farm_->Address(0); }

  // The query is appended as it stands, so the caller supplies the "?" and any escaping. The
  // password is a parameter so that a test can send a pair the machine refuses.
  HttpResponse upgrade(const std::string& query, const std::string& bytes, const std::string& password = "tulex") {
    return HttpSend({.method = "POST",
                     .url = app_.Url("/api/v1/upgrade" + query),
                     .form = {{.name = "username", .value = "admin"},
                              {.name = "password", .value = password},
                              {.name = "file", .value = bytes, .fileName = "kr5-fw.bin"}}});
  }

  // Static because SetUpTestSuite, itself static, fills it once for all tests; inline lets it be
  // defined inside the class.
  static inline std::unique_ptr<FarmSim> farm_;
  AppServer app_;
};

TEST_F(UpgradeTest, ImageArrivesByteForByteAndTheMachinesReplyIsTheAnswer) {
  // 6 MiB and 7 bytes, 6291463 in all, is not a multiple of any usual buffer size, so the last
  // piece copied is a short one.
  const std::string bytes = image(6 * 1024 * 1024 + 7);
  const HttpResponse answer = upgrade("?ip=" + machine(), bytes);

  EXPECT_EQ(answer.status, 200);
  // Compared as text, so the order of the members and the spacing must match too, not just the
  // JSON value.
  EXPECT_EQ(answer.body, R"({"code":200,"data":null,"message":"success"})");
  const json firmware = farm_->Machine(machine())["firmware"];
  // Without a recorded image this member is null, and reading "size" from it would throw; the
  // assert ends the test first.
  ASSERT_TRUE(firmware.is_object());
  EXPECT_EQ(firmware["size"], bytes.size());
  EXPECT_EQ(firmware["sha256"], sha256Hex(bytes));
  EXPECT_EQ(firmware["fileName"], "kr5-fw.bin");
  EXPECT_EQ(firmware["keepSettings"], "true");
  EXPECT_EQ(firmware["accepted"], true);

  const json request = farm_->Machine(machine())["lastRequests"][std::string(kUpgradePath)];
  EXPECT_EQ(request["target"], std::string(kUpgradePath) + "?keepSettings=true");
  EXPECT_TRUE(std::regex_match(request["contentType"].get<std::string>(),
                               std::regex("multipart/form-data; boundary=[0-9a-f]{60}")))
      << request["contentType"];
  EXPECT_TRUE(request["authorization"].get<std::string>().starts_with("Bearer ")) << request["authorization"];
}

// The app decodes the value and encodes it again for the machine: "a%20b%26c%3D" is read as "a
// b&c=" and sent on as "a+b%26c%3D". A value that is absent becomes "true", but one that is
// present and empty stays empty.
TEST_F(UpgradeTest, KeepSettingsIsPassedOnEscaped) {
  struct Case {
    std::string query;  // after "?ip=<machine>"
    std::string recorded;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"", "true", "?keepSettings=true"},
      {"&keepSettings=false", "false", "?keepSettings=false"},
      {"&keepSettings=", "", "?keepSettings="},
      {"&keepSettings=a%20b%26c%3D", "a b&c=", "?keepSettings=a+b%26c%3D"},
  };
  for (const auto& c : cases) {
    farm_->Reset();  // back from the reboot the last image started
    EXPECT_EQ(upgrade("?ip=" + machine() + c.query, image(1000)).status, 200) << c.query;
    const json state = farm_->Machine(machine());
    EXPECT_EQ(state["firmware"]["keepSettings"], c.recorded) << c.query;
    EXPECT_EQ(state["lastRequests"][std::string(kUpgradePath)]["target"], std::string(kUpgradePath) + c.target)
        << c.query;
  }
}

TEST_F(UpgradeTest, FileNameWithQuoteAndBackslashReachesTheMachineInsideItsQuotes) {
  const std::string boundary = "b0undary";
  const std::string bytes = image(4096);
  auto field = [&](const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  // The body is written by hand to control the escaping in the header. On the wire the name is fw
  // \"1\\2.bin, each backslash escaping the character after it.
  const std::string body = field("username", "admin") + field("password", "tulex") + "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw \\\"1\\\\2.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           bytes + "\r\n--" + boundary + "--\r\n";
  const HttpResponse answer =
      HttpSend({.method = "POST",
                .url = app_.Url("/api/v1/upgrade?ip=" + machine()),
                .headers = {"Content-Type: multipart/form-data; boundary=" + boundary},
                .body = body});
  EXPECT_EQ(answer.status, 200);
  const json firmware = farm_->Machine(machine())["firmware"];
  // The quote arrives as %22, which cannot end the quoted name early, and the escaped backslash
  // pair arrives as a single backslash.
  EXPECT_EQ(firmware["fileName"], "fw %221\\2.bin");
  EXPECT_EQ(firmware["sha256"], sha256Hex(bytes));
}

TEST_F(UpgradeTest, RefusedImageIsAnsweredWithTheMachinesReply) {
  farm_->SetFaults(machine(), {{"commandFails", true}});
  const HttpResponse answer = upgrade("?ip=" + machine(), image(1000));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"code":500,"data":null,"message":"upgrade failed"})");
  // The image was received and recorded before it was refused, so the record exists with accepted
  // set to false.
  EXPECT_EQ(farm_->Machine(machine())["firmware"]["accepted"], false);
}

TEST_F(UpgradeTest, WrongPasswordSendsNoImage) {
  // The machine refuses the request's pair and then today's pair.
  farm_->SetState(machine(), {{"webPassword", "changed"}});
  const HttpResponse answer = upgrade("?ip=" + machine(), image(1000), "wrong");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body), ApiFailure("Login failed: username or password error"));
  const json state = farm_->Machine(machine());
  EXPECT_TRUE(state["firmware"].is_null());
  // Requests are recorded by path, so a missing key means that no upload was attempted, not merely
  // that one failed.
  EXPECT_FALSE(state["requests"].contains(std::string(kUpgradePath)));
}

// The first request is JSON rather than a form; the second is a form whose file is named "image"
// instead of "file".
TEST_F(UpgradeTest, RequestWithoutTheFileAnswersTheFormError) {
  const std::vector<HttpRequest> requests = {
      {.method = "POST", .url = app_.Url("/api/v1/upgrade?ip=" + machine()), .body = R"({"file":"x"})"},
      {.method = "POST",
       .url = app_.Url("/api/v1/upgrade?ip=" + machine()),
       .form = {{.name = "username", .value = "admin"}, {.name = "image", .value = "x", .fileName = "fw.bin"}}},
  };
  for (const auto& request : requests) {
    const HttpResponse answer = HttpSend(request);
    EXPECT_EQ(answer.status, 200);
    const json parsed = json::parse(answer.body);
    EXPECT_EQ(parsed["code"], 500);
    EXPECT_TRUE(parsed["data"].get<std::string>().starts_with("error get form : ")) << parsed["data"];
  }
  // The form is checked before the machine is contacted: not even a login was recorded.
  EXPECT_TRUE(farm_->Machine(machine())["requests"].empty());
}

}  // namespace
}  // namespace kestrium::test

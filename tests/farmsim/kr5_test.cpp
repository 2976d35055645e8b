// SPDX-License-Identifier: Apache-2.0
// kr5 machines: token login over old TLS, the status and command endpoints, the firmware upload,
// and the faults of their web API.
#include "clients.h"
#include "support/wait.h"

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kestrium::test {
namespace {

// Drives one simulated kr5 machine as a client would, over its HTTPS API and the exchange on port
// 4028, and compares the replies with the state that Farm().Machine() reports. A test logs in for
// a bearer token, sends reads or commands with it, and then looks at the machine's state. Faults
// are set through SetFaults() between those steps and last until changed or reset. The HTTP status
// and the "code" member of the JSON body are separate results, and command outcomes are read from
// the latter.
const std::string kApi = "https://" + kKr5 + "/api/v1/";

// Returns the parsed body and drops the HTTP status, so callers check "code". An empty or non-JSON
// body makes parse() throw, which fails the test. The content type is given because libcurl would
// otherwise label a POST as a web form.
nlohmann::json postJson(const std::string& path, const std::string& token, const std::string& body) {
  return nlohmann::json::parse(
      Fetch("POST", kApi + path, body, {Bearer(token), "Content-Type: application/json"}).body);
}

TEST_F(FarmTest, LoginGivesATokenThatOpensTheApi) {
  const auto wrong = nlohmann::json::parse(
      Fetch("POST", kApi + "auth/login", R"({ "username": "admin", "password": "nope" })").body);
  EXPECT_NE(wrong["code"], 200);
  EXPECT_TRUE(wrong["message"].is_string());

  const std::string token = Kr5Token(kKr5);
  ASSERT_FALSE(token.empty());
  const auto temp =
      nlohmann::json::parse(Fetch("GET", kApi + "systemInfo/tempAndSpeed", "", {Bearer(token)}).body);
  EXPECT_EQ(temp["code"], 200);
  EXPECT_EQ(temp["message"], "success");
  EXPECT_EQ(temp["data"]["temperature"], Farm().Machine(kKr5)["temperature"]);
  const auto cpu = nlohmann::json::parse(Fetch("GET", kApi + "systemInfo/cpuMem", "", {Bearer(token)}).body);
  EXPECT_EQ(cpu["data"]["uptime"], Farm().Machine(kKr5)["uptime"]);

  // Three ways to lack a valid token: no Authorization header (libcurl skips an empty header
  // line), an empty token, and an unknown one. The whole body is compared, so a refusal cannot
  // carry data either.
  for (const std::string& header : {std::string(), Bearer(""), Bearer("forged")}) {
    const auto refused = Fetch("GET", kApi + "systemInfo/cpuMem", "", {header});
    EXPECT_EQ(nlohmann::json::parse(refused.body),
              nlohmann::json({{"code", 401}, {"message", "Unauthorized"}}));
  }
  // The record holds the latest login, not the refused "nope" before it, and keeps the body's text
  // with its spacing.
  EXPECT_EQ(Farm().Machine(kKr5)["lastRequests"]["/api/v1/auth/login"]["body"],
            R"({ "username": "admin", "password": "tulex" })");
}

TEST_F(FarmTest, CommandsChangeTheMachineAndKeepTheirBodies) {
  const std::string token = Kr5Token(kKr5);
  const std::string sleep = R"({ "mode": "0", "mask": "0x0" })";
  EXPECT_EQ(postJson("cgminer/setWorkMode", token, sleep)["code"], 200);
  EXPECT_EQ(postJson("systemInfo/setRedLedStatus", token, R"({ "status": "1" })")["code"], 200);
  // The same token is used again right after the reboot, so the login has to survive it. The farm
  // runs with a reboot time of 0 seconds, which lets the next command follow without a wait.
  EXPECT_EQ(postJson("cgminer/reboot", token, "")["code"], 200);
  const std::string pools =
      R"({ "pool1url": "u1", "pool1user": "w1.9x1", "pool1pwd": "", "pool2url": "u2", "pool2user": "w2", )"
      R"("pool2pwd": "p2", "pool3url": "u3", "pool3user": "w3", "pool3pwd": "p3" })";
  EXPECT_EQ(postJson("cgminer/changePool", token, pools)["code"], 200);

  const auto m = Farm().Machine(kKr5);
  EXPECT_EQ(m["workMask"], "0x0");
  EXPECT_EQ(m["led"], true);
  EXPECT_EQ(m["rebootCount"], 1);
  EXPECT_EQ(m["uptime"], 0);
  // The flat members pool1url, pool1user and pool1pwd land in pools[0]; an empty password stays ""
  // and is not dropped.
  EXPECT_EQ(m["pools"][0], nlohmann::json({{"url", "u1"}, {"user", "w1.9x1"}, {"pwd", ""}}));
  EXPECT_EQ(m["lastRequests"]["/api/v1/cgminer/setWorkMode"]["body"], sleep);
  EXPECT_EQ(m["lastRequests"]["/api/v1/cgminer/reboot"]["contentType"], "application/json");
  EXPECT_EQ(m["lastRequests"]["/api/v1/cgminer/changePool"]["body"], pools);

  Farm().SetFaults(kKr5, {{"commandFails", true}});
  // The LED is on from the commands above and this request asks for off, so a change made in spite
  // of the 500 would show.
  EXPECT_EQ(postJson("systemInfo/setRedLedStatus", token, R"({ "status": "0" })")["code"], 500);
  EXPECT_EQ(Farm().Machine(kKr5)["led"], true) << "a failed command changes nothing";
}

double summaryRate(const std::string& ip) {
  const TcpReply reply = Cgminer(ip, "summary");
  // Cuts the reply at its NUL terminator, which the JSON parser would reject; without one, find()
  // gives npos and the whole reply is parsed. A sleeping machine reports a rate of 0.
  return nlohmann::json::parse(reply.bytes.substr(0, reply.bytes.find('\0')))["SUMMARY"][0]["MHS 5s"];
}

TEST_F(FarmTest, SleepFaultsKeepOrWakeTheMachine) {
  const std::string sleep = R"({ "mode": "0", "mask": "0x0" })";
  ASSERT_GT(summaryRate(kKr5), 0);

  Farm().SetFaults(kKr5, {{"ignoreSleep", true}});
  // The machine answers 200 although it ignores the command, so only the mask and the rate reveal
  // the fault.
  EXPECT_EQ(postJson("cgminer/setWorkMode", Kr5Token(kKr5), sleep)["code"], 200);
  EXPECT_EQ(Farm().Machine(kKr5)["workMask"], "0xf");
  EXPECT_GT(summaryRate(kKr5), 0) << "an ignored sleep keeps the machine hashing";

  Farm().SetFaults(kKr5, {{"ignoreSleep", false}, {"selfWakeSeconds", 1}});
  // The token argument is evaluated before the request goes out, so the login does not eat into
  // the one second before the machine wakes. The rate of 0 below must be read within that second.
  EXPECT_EQ(postJson("cgminer/setWorkMode", Kr5Token(kKr5), sleep)["code"], 200);
  EXPECT_EQ(summaryRate(kKr5), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (summaryRate(kKr5) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(summaryRate(kKr5), 0) << "the machine woke by itself";
  EXPECT_EQ(Farm().Machine(kKr5)["workMask"], "0xf");

  Farm().SetFaults(kKr5, {{"selfWakeSeconds", 0}});
  EXPECT_EQ(postJson("cgminer/setWorkMode", Kr5Token(kKr5), sleep)["code"], 200);
  // 1200 ms is longer than the one-second wake used before, so a wake-up still pending from that
  // phase would be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(summaryRate(kKr5), 0) << "without the fault the machine stays asleep";
}

TEST_F(FarmTest, ConnectionsAreKeptAliveAcrossRequests) {
  // The login goes through this handle too, since Kr5Token() opens a connection of its own. Four
  // requests must then cost a single TLS accept.
  auto curl = NewCurl();
  const auto login =
      Fetch(curl.get(), "POST", kApi + "auth/login", R"({ "username": "admin", "password": "tulex" })");
  const std::string token = nlohmann::json::parse(login.body)["data"]["accessToken"];
  for (int i = 0; i < 3; ++i) Fetch(curl.get(), "GET", kApi + "systemInfo/cpuMem", "", {Bearer(token)});
  EXPECT_EQ(Farm().Machine(kKr5)["tlsAccepted"], 1);
}

TEST_F(FarmTest, FirmwareStreamsInAndIsSummarised) {
  // The 17 extra bytes make the length odd, so the image cannot divide evenly into power-of-two
  // blocks and the last one is short.
  std::string image(3 * 1024 * 1024 + 17, '\0');
  // i * 131 alone repeats every 256 bytes; i / 977 shifts the pattern by one every 977 bytes, so
  // blocks that are swapped or repeated change the digest. At i = 977 the sum is 127988, whose low
  // byte is 244 instead of 243.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(image.data()), image.size(), digest);
  std::string hex;
  for (unsigned char c : digest) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];

  const std::string boundary = "b0a1c2d3e4f5";
  // The CRLF before the closing boundary belongs to the delimiter, not the file, so it must not
  // count in the reported size. The quotes in the file name travel with backslashes and are
  // expected back without them.
  const std::string body =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw \\\"new\\\".bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      image + "\r\n--" + boundary + "--\r\n";
  const std::string token = Kr5Token(kKr5);
  const auto reply =
      Fetch("POST", kApi + "systemInfo/upgrade?keepSettings=false", body,
            {Bearer(token), "Content-Type: multipart/form-data; boundary=" + boundary}, 30'000);
  EXPECT_EQ(nlohmann::json::parse(reply.body)["code"], 200);
  const auto fw = Farm().Machine(kKr5)["firmware"];
  EXPECT_EQ(fw["size"], image.size());
  EXPECT_EQ(fw["sha256"], hex);
  EXPECT_EQ(fw["fileName"], "fw \"new\".bin");
  EXPECT_EQ(fw["keepSettings"], "false");
  EXPECT_EQ(fw["accepted"], true);

  // An accepted upgrade reboots the machine, so the second upload waits until that is over.
  ASSERT_TRUE(WaitUntil([] { return !Farm().Machine(kKr5)["rebooting"].get<bool>(); }, std::chrono::seconds(10)));
  Farm().SetFaults(kKr5, {{"commandFails", true}});
  const auto refused =
      Fetch("POST", kApi + "systemInfo/upgrade", body,
            {Bearer(token), "Content-Type: multipart/form-data; boundary=" + boundary}, 30'000);
  EXPECT_EQ(nlohmann::json::parse(refused.body)["code"], 500);
  // This upload had no keepSettings query, so the "false" of the first one must not linger. A
  // refused upload still counts, hence 2.
  EXPECT_EQ(Farm().Machine(kKr5)["firmware"]["keepSettings"], nullptr);
  EXPECT_EQ(Farm().Machine(kKr5)["firmware"]["count"], 2);
}

TEST_F(FarmTest, WebFaultsShapeTheReplies) {
  struct Case {
    std::string name;
    nlohmann::json faults;
    std::string path;  // "" for the login
    std::function<void(const HttpReply&)> check;
  };
  // Returns a copy, as plain auto drops the reference into a parsed document that dies with the
  // statement. It throws on a body that is not JSON.
  const auto data = [](const HttpReply& r) { return nlohmann::json::parse(r.body)["data"]; };
  const std::vector<Case> cases = {
      {"login without token",
       {{"loginNoToken", true}},
       "",
       [&](const HttpReply& r) {
         EXPECT_TRUE(data(r).is_object());
         EXPECT_FALSE(data(r).contains("accessToken"));
       }},
      {"login data text",
       {{"loginDataText", true}},
       "",
       [&](const HttpReply& r) { EXPECT_EQ(data(r), "ok"); }},
      {"html",
       {{"html", true}},
       "systemInfo/cpuMem",
       [](const HttpReply& r) {
         EXPECT_FALSE(nlohmann::json::accept(r.body));
         EXPECT_NE(r.body.find("<html"), std::string::npos);
       }},
      {"status",
       {{"httpStatus", 500}},
       "systemInfo/cpuMem",
       [](const HttpReply& r) {
         EXPECT_EQ(r.status, 500);
         // The fault alters only the HTTP status; the body still claims success.
         EXPECT_EQ(nlohmann::json::parse(r.body)["code"], 200);
       }},
      {"temp not object",
       {{"tempNotObject", true}},
       "systemInfo/tempAndSpeed",
       [&](const HttpReply& r) { EXPECT_FALSE(data(r).is_object()); }},
      {"cpuMem fails",
       {{"cpuMemFails", true}},
       "systemInfo/cpuMem",
       [](const HttpReply& r) { EXPECT_NE(nlohmann::json::parse(r.body)["code"], 200); }},
      {"huge",
       {{"hugeHttp", true}},
       "systemInfo/tempAndSpeed",
       [&](const HttpReply& r) {
         EXPECT_GT(r.body.size(), 16u * 1024 * 1024);
         EXPECT_TRUE(data(r).contains("temperature"));
       }},
      {"big flat reply",
       {{"bigReply", 100'000}},
       "systemInfo/tempAndSpeed",
       [&](const HttpReply& r) {
         // The size may pass the requested 100,000 by at most 3 bytes. More than 49,000 entries in
         // that space means about two bytes each, so the bulk lies in the number of values, not in
         // their length.
         EXPECT_GE(r.body.size(), 100'000u);
         EXPECT_LT(r.body.size(), 100'004u);
         const auto reply = nlohmann::json::parse(r.body);
         EXPECT_GT(reply["flat"].size(), 49'000u);
         EXPECT_TRUE(reply["data"].contains("temperature"));
       }},
      {"big text",
       {{"bigText", 100'000}},
       "",
       [&](const HttpReply& r) {
         EXPECT_EQ(r.body.size(), 100'000u);
         EXPECT_TRUE(nlohmann::json::parse(r.body)["padding"].is_string());
         EXPECT_TRUE(data(r).contains("accessToken"));
       }},
      {"deep",
       {{"deepJson", true}},
       "systemInfo/cpuMem",
       [](const HttpReply& r) {
         EXPECT_TRUE(r.body.starts_with("{\"deep\":[[[["));
         // The exact count means the body has no '[' outside the nest. accept() checks the grammar
         // without building a document 100,000 levels deep.
         EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '['), 100'000);
         EXPECT_TRUE(nlohmann::json::accept(r.body));
       }},
      {"invalid UTF-8, huge numbers",
       {{"invalidUtf8", true}, {"hugeNumbers", true}},
       "systemInfo/cpuMem",
       [](const HttpReply& r) {
         EXPECT_NE(r.body.find("\"junk\":\"bad \x80 \xC0\xAF"), std::string::npos);
         EXPECT_FALSE(nlohmann::json::accept(r.body)) << "not UTF-8";
         // The bad bytes make the whole body unparsable, so the array is cut out by hand: 7 is the
         // length of "huge": with its quotes and colon, and the first ']' ends it because the
         // array is flat. Its second number is 2^64, one more than an unsigned 64-bit integer
         // holds.
         const std::string numbers = r.body.substr(r.body.find("\"huge\":") + 7);
         EXPECT_TRUE(numbers.starts_with("[123456789012345678901234567890,18446744073709551616,")) << numbers;
         const auto huge = nlohmann::json::parse(numbers.substr(0, numbers.find(']') + 1));
         EXPECT_EQ(huge.size(), 8u);
         EXPECT_GT(huge[7].get<double>(), 1e299);
       }},
      {"redirect",
       {{"redirectTo", "http://127.0.0.1:9/elsewhere"}},
       "",
       [](const HttpReply& r) {
         // Fetch() does not turn on redirect following, so the 307 itself comes back.
         EXPECT_EQ(r.status, 307);
         EXPECT_NE(r.headers.find("Location: http://127.0.0.1:9/elsewhere\r\n"), std::string::npos) << r.headers;
       }},
      {"dripping",
       {{"dripMs", 100}},
       "systemInfo/cpuMem",
       [](const HttpReply& r) {
         // About a hundred bytes, a tenth of a second apart: far from whole after a second.
         EXPECT_EQ(r.error, CURLE_OPERATION_TIMEDOUT);
         // The status line arrives before the timeout, so the reply looks successful although its
         // body is cut short. One second at 100 ms a byte gives about ten bytes, well under 50.
         EXPECT_EQ(r.status, 200);
         EXPECT_FALSE(r.body.empty());
         EXPECT_LT(r.body.size(), 50u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts clean, so faults do not pile up. The token is fetched before the fault is
    // set, because some faults spoil the login.
    Farm().Reset();
    const std::string token = Kr5Token(kKr5);
    Farm().SetFaults(kKr5, c.faults);
    // Dripping gets one second so that the timeout is certain to strike; the other reads get 30
    // seconds because the huge reply exceeds 16 MiB.
    c.check(c.path.empty()
                ? Fetch("POST", kApi + "auth/login", R"({ "username": "admin", "password": "tulex" })")
                : Fetch("GET", kApi + c.path, "", {Bearer(token)}, c.faults.contains("dripMs") ? 1000 : 30'000));
  }
}

TEST_F(FarmTest, SilentMachineAcceptsButNeverAnswers) {
  Farm().SetFaults(kKr5, {{"silent", true}});
  // No token is needed, as the exchange never gets as far as a request.
  const auto https = Fetch("GET", kApi + "systemInfo/cpuMem", "", {}, 800);
  EXPECT_EQ(https.error, CURLE_OPERATION_TIMEDOUT) << "connected, then the TLS handshake never finished";
  // Called directly because Cgminer() has no limit parameter and would wait the full five seconds.
  const auto cgminer = TcpExchange(kKr5, 4028, R"({"command":"stats"})", std::chrono::milliseconds(800));
  EXPECT_TRUE(cgminer.connected);
  // Separates a machine that holds the connection open from one that hangs up without a word; both
  // would leave bytes empty.
  EXPECT_FALSE(cgminer.closed);
  EXPECT_TRUE(cgminer.bytes.empty());
}

}  // namespace
}  // namespace kestrium::test

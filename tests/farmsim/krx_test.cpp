// SPDX-License-Identifier: Apache-2.0
// krx machines: cookie login with its redirect, the statistics page, the settings form, and the
// two LED commands over SSH.
#include "clients.h"

#include <thread>

namespace kestrium::test {
namespace {

// Acts as a client of one simulated krx machine, over HTTP for login, settings and statistics and
// over SSH for the LED commands, then checks the effect in the state that Farm().Machine returns.
// That state also keeps the last request per path, so a test can compare what arrived with what
// was sent. The settings form depends on the session cookie: a curl handle that has logged in
// carries it along, while a Fetch without a handle starts with none. Faults and state are set
// through Farm() before the request they are meant to change.
const std::string kWeb = "http://" + kKrx + "/index.php/app/";
// Tells a good login from a bad one. The status cannot, because a wrong password is answered with
// 200 as well.
constexpr std::string_view kDashboardMarker = "<html class=\"dashboard\">";
constexpr std::string_view kSshPassword = "K4Rotor7086";
// The sleep keeps the session open for at least a second, which the locate test measures and which
// lets the sessions of the 120-client test overlap.
constexpr std::string_view kLocate = "sudo led_ctl red off && sleep 1 && sudo led_ctl red on";
constexpr std::string_view kStopLocate = "sudo led_ctl red off";

// Builds a form in which the fields of one pool are not next to each other, so the receiver has to
// pair repeated fields by position: the second url, username and password make pool n2, w2, p2.
std::string settingsForm(const std::string& boundary) {
  std::string body;
  auto part = [&](const std::string& name, const std::string& value) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
            "\r\n";
  };
  part("pool_url[]", "stratum+tcp://n1:3333");
  part("save_miner_pools", "1");
  part("pool_username[]", "w1");
  part("pool_url[]", "stratum+tcp://n2:3333");
  part("pool_username[]", "w2");
  part("pool_url[]", "stratum+tcp://n3:3333");
  part("pool_username[]", "w3");
  // The empty first password still gets its own part. Without it p2 would move up to the first
  // pool.
  for (const char* pwd : {"", "p2", "p3"}) part("pool_password[]", pwd);
  // The closing delimiter carries two extra dashes, which end the multipart body.
  return body + "--" + boundary + "--\r\n";
}

TEST_F(FarmTest, LoginRedirectSetsTheSessionCookieThatTheSettingsFormNeeds) {
  auto curl = NewCurl();
  // Without this the transfer would stop at the 302, and the dashboard would never be in the body.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  const auto wrong = Fetch(curl.get(), "POST", kWeb + "login", "password=nope");
  EXPECT_EQ(wrong.status, 200);
  EXPECT_EQ(wrong.body.find(kDashboardMarker), std::string::npos);

  const auto login = Fetch(curl.get(), "POST", kWeb + "login", "password=admin");
  // The collected headers include those of the redirect itself, so the 302 can still be seen
  // although the body is already the page behind it.
  EXPECT_NE(login.headers.find("302 Found"), std::string::npos);
  EXPECT_NE(login.headers.find("Set-Cookie: ci_session="), std::string::npos);
  EXPECT_NE(login.body.find(kDashboardMarker), std::string::npos);

  const std::string boundary = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";
  const std::string form = settingsForm(boundary);
  // Must use the handle that logged in, since the session cookie lives there.
  Fetch(curl.get(), "POST", kWeb + "settings", form,
        {"Content-Type: multipart/form-data; boundary=" + boundary});
  const auto m = Farm().Machine(kKrx);
  EXPECT_EQ(m["pools"][1], nlohmann::json({{"url", "stratum+tcp://n2:3333"}, {"user", "w2"}, {"pwd", "p2"}}));
  EXPECT_EQ(m["pools"][0]["pwd"], "");
  const auto& recorded = m["lastRequests"]["/index.php/app/settings"];
  EXPECT_EQ(recorded["body"], form);
  EXPECT_TRUE(recorded["cookie"].get<std::string>().starts_with("ci_session="));
  // The later login has replaced the recorded "password=nope".
  EXPECT_EQ(m["lastRequests"]["/index.php/app/login"]["body"], "password=admin");
}

TEST_F(FarmTest, SettingsWithoutAValidSessionChangeNothing) {
  const auto before = Farm().Machine(kKrx)["pools"];
  const std::string boundary = "x1";
  // One round has no session cookie, the other a session value that no login handed out.
  for (const std::string& cookie : {std::string(), std::string("Cookie: ci_session=forged")}) {
    const auto reply = Fetch("POST", kWeb + "settings", settingsForm(boundary),
                             {"Content-Type: multipart/form-data; boundary=" + boundary, cookie});
    EXPECT_EQ(reply.status, 302);
  }
  EXPECT_EQ(Farm().Machine(kKrx)["pools"], before);
  EXPECT_EQ(Fetch("GET", kWeb + "dashboard").status, 302);
}

TEST_F(FarmTest, StatisticsPageAnswersJsonWithoutLogin) {
  Farm().SetState(kKrx, {{"temperature", 74}});
  // The cookie is named but has no value, and no login came before.
  const auto stats = Fetch("GET", kWeb + "stats", "", {"Cookie: ci_session="});
  EXPECT_EQ(nlohmann::json::parse(stats.body)["temp"], 74);
  Farm().SetFaults(kKrx, {{"html", true}});
  // accept() only reports whether the text is JSON, where parse() would throw on the page this
  // fault produces.
  EXPECT_FALSE(nlohmann::json::accept(Fetch("GET", kWeb + "stats").body));
}

TEST_F(FarmTest, LocateOverSshTurnsTheLedOnAndStopLocateOff) {
  const auto started = std::chrono::steady_clock::now();
  const SshOutcome locate = RunSsh(kKrx, std::string(kSshPassword), std::string(kLocate));
  EXPECT_EQ(locate.exitStatus, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
      << "the command sleeps one second";
  EXPECT_EQ(Farm().Machine(kKrx)["led"], true);

  EXPECT_EQ(RunSsh(kKrx, std::string(kSshPassword), std::string(kStopLocate)).exitStatus, 0);
  const auto m = Farm().Machine(kKrx);
  EXPECT_EQ(m["led"], false);
  EXPECT_EQ(m["lastRequests"]["ssh exec"]["body"], kStopLocate);
}

TEST_F(FarmTest, SshRefusesOtherCommandsWrongPasswordsAndFailsOnRequest) {
  // This is the tail of kLocate, yet it is refused when sent alone.
  EXPECT_NE(RunSsh(kKrx, std::string(kSshPassword), "sudo led_ctl red on").exitStatus, 0);
  const SshOutcome wrong = RunSsh(kKrx, "guess", std::string(kStopLocate));
  EXPECT_TRUE(wrong.connected);
  EXPECT_FALSE(wrong.authenticated);
  // The LED starts on so that a failing command that still took effect would show up as false.
  Farm().SetState(kKrx, {{"led", true}});
  Farm().SetFaults(kKrx, {{"commandFails", true}});
  EXPECT_EQ(RunSsh(kKrx, std::string(kSshPassword), std::string(kStopLocate)).exitStatus, 1);
  EXPECT_EQ(Farm().Machine(kKrx)["led"], true);
}

TEST_F(FarmTest, ServesMoreThanAHundredSshSessionsAtOnce) {
  constexpr int kSessions = 120;
  // Clears the peak left by earlier sessions, so that the check below measures this test alone.
  Farm().ResetGauges();
  // Sized in advance: each thread writes its own element, and growing the vector would move
  // elements under running threads.
  std::vector<SshOutcome> outcomes(kSessions);
  std::vector<std::thread> clients;
  for (int i = 0; i < kSessions; ++i) {
    // Alternates between two machines, so 120 sessions make 60 for each, the count expected of
    // kKrx below.
    const std::string ip = Farm().Address(2 + i % 2);
    // i and ip are copied because they change or end with each loop pass. outcomes is shared by
    // reference and outlives the threads, which are joined below.
    clients.emplace_back(
        [&, i, ip] { outcomes[i] = RunSsh(ip, std::string(kSshPassword), std::string(kLocate)); });
  }
  for (auto& c : clients) c.join();
  for (const SshOutcome& o : outcomes) EXPECT_EQ(o.exitStatus, 0);
  EXPECT_GE(Farm().Gauges()["sshSessions"]["peak"], 100);
  EXPECT_EQ(Farm().Machine(kKrx)["requests"]["ssh exec"], kSessions / 2);
  // Sessions end once their clients leave.
  for (int i = 0; i < 50 && Farm().Gauges()["sshSessions"]["current"] != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Farm().Gauges()["sshSessions"]["current"], 0);
}

TEST_F(FarmTest, SilentKrxNeverGreetsOverSsh) {
  Farm().SetFaults(kKrx, {{"silent", true}});
  // Sends nothing, because an SSH server greets first; waiting is enough to see whether a banner
  // comes.
  const auto ssh = TcpExchange(kKrx, 22, "", std::chrono::milliseconds(800));
  EXPECT_TRUE(ssh.connected);
  EXPECT_TRUE(ssh.bytes.empty()) << "no SSH banner";
  Farm().SetFaults(kKrx, {{"silent", false}});
  EXPECT_TRUE(TcpExchange(kKrx, 22, "", std::chrono::milliseconds(800)).bytes.starts_with("SSH-2.0-"));
}

}  // namespace
}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
// What follows a firmware image a kr5 machine took: the reboot, the firmware identity the image
// gives, the `upgrade` faults, and the receive rate.
#include "clients.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Uploads firmware images to a single slow kr5 machine and follows it through the reboot into the
// identity, hash rate and reboot count it ends up with. The tests share one farm process, so those
// that depend on the machine's state begin with Reset(), and the upgrade fault is set before the
// upload it should affect. Reboots run in the background, so the tests poll the control API with
// WaitUntil rather than expect the new state at once.
const std::string kMachine = "127.1.25.1";

// One machine that reboots in a second and takes images in at 8 Mbit/s (1 MB/s).
FarmSim& slowFarm() {
  // Static, so the farm starts on the first call and serves every later test.
  static FarmSim farm(FarmSimLayout{.first = kMachine, .kr5 = 1, .options = {"--reboot-seconds", "1", "--upload-mbps", "8"}});
  return farm;
}

HttpReply upload(const std::string& image) {
  const std::string boundary = "b0a1c2d3e4f5";
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           image + "\r\n--" + boundary + "--\r\n";
  // Logs in anew for each upload. The 30 s timeout leaves room for the limited rate, at which 1 MB
  // takes about a second.
  return Fetch("POST", "https://" + kMachine + "/api/v1/systemInfo/upgrade", body,
               {Bearer(Kr5Token(kMachine)), "Content-Type: multipart/form-data; boundary=" + boundary}, 30'000);
}

bool rebooting() { return slowFarm().Machine(kMachine)["rebooting"].get<bool>(); }

std::string versionMiner() {
  const TcpReply reply = Cgminer(kMachine, "version");
  const std::string text(reply.bytes.c_str());  // up to the NUL
  return json::parse(text)["VERSION"][0]["Miner"];
}

TEST(FarmsimUpgrade, TheMachineRebootsIntoWhatItsFaultSays) {
  struct Case {
    std::string fault;
    int code;
    bool comesBack;
    std::string miner;  // after the reboot
    bool hashes;
  };
  // Columns are fault, reply code, whether it comes back, miner version afterwards, and whether it
  // hashes. 1.0.3 is the version from before the upload, so "noop" reboots without changing it.
  const Case cases[] = {
      {"ok", 200, true, "9.9.9-test", true},   {"noop", 200, true, "1.0.3", true},
      {"nohash", 200, true, "9.9.9-test", false}, {"refuse", 500, true, "1.0.3", true},
      {"brick", 200, false, "", false},       {"slowboot", 200, true, "9.9.9-test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    slowFarm().Reset();
    slowFarm().SetFaults(kMachine, {{"upgrade", c.fault}});
    // The "firmware" line at the start of the image names the version the machine reports later.
    const HttpReply reply = upload("firmware 9.9.9-test\nbytes");
    EXPECT_EQ(json::parse(reply.body)["code"], c.code);
    if (c.code != 200) {
      // A refused image must not cause a reboot, so there is nothing further to wait for in this
      // case.
      EXPECT_FALSE(rebooting());
      EXPECT_EQ(json::parse(reply.body)["message"], "invalid firmware image");
      continue;
    }
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil(rebooting, 2s));
    // Closed while it reboots.
    EXPECT_EQ(Fetch("POST", "https://" + kMachine + "/api/v1/auth/login", "{}").status, 0);
    // A "brick" case has to use up its whole 3 s, three times the normal reboot. "slowboot" gets
    // 10 s because it needs about five.
    const bool back = WaitUntil([] { return !rebooting(); }, c.fault == "slowboot" ? 10s : 3s);
    EXPECT_EQ(back, c.comesBack);
    if (!back) continue;
    // Five times the reboot time.
    if (c.fault == "slowboot") {
      // The bound is below the nominal 5 s because the clock starts only after the reply has come
      // in.
      EXPECT_GE(std::chrono::steady_clock::now() - sent, 4s);
    }
    const json machine = slowFarm().Machine(kMachine);
    EXPECT_EQ(machine["firmwareIdentity"]["miner"], c.miner);
    EXPECT_EQ(machine["uptime"], 0);
    // Exactly one, because Reset() ran at the start of the case.
    EXPECT_EQ(machine["rebootCount"], 1);
    EXPECT_EQ(machine["mhs5s"].get<double>() > 0, c.hashes);
    // The cgminer port has to name the same version as the control API.
    EXPECT_EQ(versionMiner(), c.miner);
  }
}

TEST(FarmsimUpgrade, AnImageWithoutAnIdentityLineGivesItsDigest) {
  slowFarm().Reset();
  ASSERT_EQ(json::parse(upload("no identity here").body)["code"], 200);
  // Waits for the count, since "not rebooting" would also be true before the reboot has begun.
  ASSERT_TRUE(WaitUntil([] { return slowFarm().Machine(kMachine)["rebootCount"] == 1; }, 5s));
  const json machine = slowFarm().Machine(kMachine);
  const std::string sha = machine["firmware"]["sha256"];
  // Without a version line, the first 12 characters of the image's SHA-256 stand in for the miner
  // version.
  EXPECT_EQ(machine["firmwareIdentity"]["miner"], sha.substr(0, 12));
  EXPECT_EQ(machine["firmwareIdentity"]["compileTime"], "image " + sha.substr(0, 12));
}

TEST(FarmsimUpgrade, TakesTheImageInNoFasterThanItsRate) {
  slowFarm().Reset();
  slowFarm().SetFaults(kMachine, {{"upgrade", "refuse"}});  // no reboot to wait for
  const auto started = std::chrono::steady_clock::now();
  upload(std::string(1'000'000, 'x'));
  // 1,000,000 bytes are 8 Mbit, one second at 8 Mbit/s; 900 ms leaves some tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
}

TEST(FarmsimUpgrade, RefusesAnUnknownUpgradeFault) {
  // Goes to the control port directly, so that the status of the refusal can be checked.
  const HttpReply reply = Fetch("PATCH", "http://127.0.0.1:" + std::to_string(slowFarm().ControlPort()) + "/machines/" +
                                             kMachine + "/faults",
                                R"({"upgrade":"explode"})");
  EXPECT_EQ(reply.status, 400);
}

}  // namespace
}  // namespace kestrium::test

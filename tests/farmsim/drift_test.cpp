// SPDX-License-Identifier: Apache-2.0
// Values that move over time: explicit steps, the clock, their bounds, and the command line.
#include "clients.h"

#include <cmath>
#include <thread>

namespace kestrium::test {
namespace {

using nlohmann::json;

// Checks that hash rates and temperature move by explicit steps or by a clock, stay within their
// amplitudes and go back on a reset. A test reads the whole farm as a list of Values, works the
// drift, and compares a second reading; both lists follow the order of Machines(), so an index
// means the same machine in each. The fixture's tests use the shared farm, while the command line
// test starts its own.
struct Values {
  double mhs5s;
  double mhs5m;
  double temperature;
  bool operator==(const Values&) const = default;
};

Values valuesOf(const json& machine) {
  return {machine["mhs5s"].get<double>(), machine["mhs5m"].get<double>(), machine["temperature"].get<double>()};
}

std::vector<Values> farmValues(const FarmSim& farm) {
  std::vector<Values> out;
  for (const auto& m : farm.Machines()) out.push_back(valuesOf(m));
  return out;
}

TEST_F(FarmTest, EveryStepChangesEveryMachineWithinTheAmplitudes) {
  const auto factory = farmValues(Farm());
  Farm().SetDrift({{"mhsPercent", 10}, {"temperature", 4}});
  auto previous = factory;
  for (int step = 1; step <= 3; ++step) {
    // The clock is off after the fixture's reset, so only these calls move the step and its number
    // is exact.
    EXPECT_EQ(Farm().StepDrift()["step"], step);
    const auto now = farmValues(Farm());
    for (std::size_t i = 0; i < now.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(step) + ", machine " + std::to_string(i));
      EXPECT_NE(now[i].mhs5m, previous[i].mhs5m);
      EXPECT_NE(now[i].mhs5s, previous[i].mhs5s);
      EXPECT_NE(now[i].temperature, previous[i].temperature);
      // The bound is taken from the factory value, not the previous step, so steps cannot add up:
      // at 10 percent a rate of 100 stays within 90 to 110. The 1e-6 absorbs rounding.
      EXPECT_LE(std::abs(now[i].mhs5m / factory[i].mhs5m - 1), 0.10 + 1e-6);
      EXPECT_LE(std::abs(now[i].temperature - factory[i].temperature), 4 + 1e-6);
    }
    previous = now;
  }
  // What the machines report is the state.
  const TcpReply summary = Cgminer(kKrx, "summary");
  // The reply ends in a NUL that the JSON parser would reject, so the last byte is cut off.
  EXPECT_EQ(json::parse(summary.bytes.substr(0, summary.bytes.size() - 1))["SUMMARY"][0]["MHS 5m"],
            Farm().Machine(kKrx)["mhs5m"]);

  Farm().Reset();
  EXPECT_EQ(Farm().Drift(), json({{"step", 0}, {"everyMs", 0}, {"mhsPercent", 5}, {"temperature", 3}}));
  EXPECT_EQ(farmValues(Farm()), factory);
}

TEST_F(FarmTest, StepsAreTheSameOnEveryRun) {
  Farm().StepDrift();
  Farm().StepDrift();
  const auto first = farmValues(Farm());
  Farm().Reset();
  Farm().StepDrift();
  Farm().StepDrift();
  // Exact equality means a step's values may not depend on the time or on a random sequence that
  // runs on across resets.
  EXPECT_EQ(farmValues(Farm()), first);
}

TEST_F(FarmTest, ClockStepsUntilItIsSwitchedOff) {
  Farm().SetDrift({{"everyMs", 100}});
  json drift = Farm().Drift();
  // Waits at most 100 x 50 ms = 5 s for three steps, which take about 300 ms.
  for (int i = 0; i < 100 && drift["step"] < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drift = Farm().Drift();
  }
  EXPECT_GE(drift["step"], 3);
  // The step is taken from the reply that stops the clock, so a tick just before it is counted.
  // The 300 ms pause would fit about three more ticks.
  const auto stopped = Farm().SetDrift({{"everyMs", 0}})["step"];
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Farm().Drift()["step"], stopped);
}

TEST_F(FarmTest, BadDriftPatchesAreRefusedAndChangeNothing) {
  const json before = Farm().Drift();
  // 3'600'001 is one millisecond over an hour. The patch with "step" also holds a valid
  // mhsPercent, which must not be applied alone.
  for (const json& patch : {json({{"everyMs", 50}}), json({{"everyMs", 3'600'001}}), json({{"everyMs", -1}}),
                            json({{"mhsPercent", 51}}), json({{"temperature", "hot"}}),
                            json({{"mhsPercent", 1}, {"step", 3}}), json::array()}) {
    const HttpReply reply =
        Fetch("PATCH", "http://127.0.0.1:" + std::to_string(Farm().ControlPort()) + "/drift", patch.dump());
    EXPECT_EQ(reply.status, 400) << patch.dump();
  }
  EXPECT_EQ(Farm().Drift(), before);
}

TEST(FarmsimDrift, CommandLineStartsTheClock) {
  FarmSim farm({.first = "127.1.9.30", .kr5 = 1, .options = {"--drift", "1"}});
  EXPECT_EQ(farm.Drift()["everyMs"], 1000);
  // Has to be read before the first tick, one second after the start, or the final comparison has
  // no undrifted base.
  const auto factory = farmValues(farm);
  json drift = farm.Drift();
  for (int i = 0; i < 60 && drift["step"] < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drift = farm.Drift();
  }
  EXPECT_GE(drift["step"], 1);
  EXPECT_NE(farmValues(farm), factory);
  farm.Reset();
  EXPECT_EQ(farm.Drift()["everyMs"], 1000) << "a reset keeps the clock the farm started with";
}

}  // namespace
}  // namespace kestrium::test

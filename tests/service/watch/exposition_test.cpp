// SPDX-License-Identifier: Apache-2.0
#include "service/watch/exposition.h"

#include "service/reading/reading.h"
#include "service/watch/limits.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

// A small farm, one machine in each state: a kr5 up with every figure, a krx up that gave no
// rates, and a kr5 down.
FarmSnapshot smallFarm() {
  FarmSnapshot farm;
  WatchedMachine full;
  full.up = true;
  full.lastSeen = Time(1700000000s);
  // The quotes in the model and the byte 0xff in the second URL are deliberate: the first must
  // come out escaped in a label, the second is not valid UTF-8 and must be replaced.
  full.reading = MachineReading{.ip = "10.0.0.1",
                                .type = "kr5",
                                .figures = {.hashRate5s = 1.5e14,
                                            .hashRateAverage = 1e14,
                                            .temperature = 80.5,
                                            .uptime = 3600,
                                            .model = "KR5 \"S\"",
                                            .pools = {{.url = "stratum+tcp://a:1", .status = "Alive"},
                                                      {.url = "b\xff", .status = "Dead"}}},
                                .defaultPassword = true};
  WatchedMachine bare;
  bare.up = true;
  bare.lastSeen = Time(1700000001s);
  bare.reading = MachineReading{.ip = "10.0.0.2", .type = "krx", .figures = {.model = "KRX"}};
  // Copied from the machine that has every figure, so figures missing from its output are missing
  // because it is down and not because there were none.
  WatchedMachine down = full;
  down.up = false;
  down.reading.ip = "10.0.0.3";
  down.reading.defaultPassword = false;
  farm.machines = {full, bare, down};
  // The totals are set by hand and not worked out from the machines, so they have to be kept in
  // step with the list: two up, one down, and the average rate of the only machine up that gave
  // one.
  farm.online = 2;
  farm.offline = 1;
  farm.totalHashRate = 1e14;
  farm.passes = 7;
  farm.lastPassDuration = 2.25s;
  farm.lastPassTime = Time(1700000002s);
  return farm;
}

// Fixed figures keep the expected lines independent of the process that runs the test.
const platform::ProcessFigures kProcess{.residentBytes = 1048576, .cpuSeconds = 1.5, .openDescriptors = 12,
                                        .startTime = 1699999999};

// What a scrape serves: the farm's text of the pass, then the process's figures.
std::string scraped(const FarmSnapshot& farm) { return FarmMetricsText(farm) + ProcessMetricsText(kProcess); }

// The added line end pins the value: "online 2" does not match "online 25". The start is not
// pinned, so the text may also match the tail of a longer line.
bool has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(Exposition, ShowsEachMachineByItsState) {
  const std::string text = scraped(smallFarm());
  // The closing brace is left off so that the pool lines can add their own labels after these. In
  // the raw string the backslash before each inner quote is a real character, the escape expected
  // in the output.
  const std::string full = R"({ip="10.0.0.1",model="KR5 \"S\"",type="kr5")";
  const std::string bare = R"({ip="10.0.0.2",model="KRX",type="krx")";
  const std::string down = R"({ip="10.0.0.3",model="KR5 \"S\"",type="kr5")";
  // Large rates are expected as plain digits, so 1.5e14 reads 150000000000000. Pools are numbered
  // from 1, and the value is 1 for "Alive" and 0 for "Dead".
  for (const std::string& line : std::vector<std::string>{
           "# TYPE kestrium_machine_up gauge",
           "kestrium_machine_up" + full + "} 1",
           "kestrium_machine_up" + bare + "} 1",
           "kestrium_machine_up" + down + "} 0",
           "kestrium_machine_last_seen_timestamp_seconds" + full + "} 1700000000",
           "kestrium_machine_last_seen_timestamp_seconds" + down + "} 1700000000",
           "kestrium_machine_default_password" + full + "} 1",
           "kestrium_machine_default_password" + down + "} 0",
           "kestrium_machine_hash_rate_5s_hashes_per_second" + full + "} 150000000000000",
           "kestrium_machine_hash_rate_average_hashes_per_second" + full + "} 100000000000000",
           "kestrium_machine_temperature_celsius" + full + "} 80.5",
           "kestrium_machine_uptime_seconds" + full + "} 3600",
           "kestrium_machine_pool_up" + full + R"(,pool="1",url="stratum+tcp://a:1"} 1)",
           "kestrium_machine_pool_up" + full + ",pool=\"2\",url=\"b\xef\xbf\xbd\"} 0",  // bytes made UTF-8
           "kestrium_farm_machines_online 2",
           "kestrium_farm_machines_offline 1",
           "kestrium_farm_hash_rate_hashes_per_second 100000000000000",
           "# TYPE kestrium_watch_passes_total counter",
           "kestrium_watch_passes_total 7",
           "kestrium_watch_last_pass_duration_seconds 2.25",
           "kestrium_watch_last_pass_timestamp_seconds 1700000002",
           "process_resident_memory_bytes 1048576",
           "# TYPE process_cpu_seconds_total counter",
           "process_cpu_seconds_total 1.5",
           "process_open_fds 12",
           "process_start_time_seconds 1699999999",
       }) {
    EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  }
  // A machine down shows no figures of its own but up, last seen and the password; a krx machine
  // has no password figure, and one that gave no rates no rate lines.
  for (const std::string& absent : {"temperature_celsius" + down, "pool_up" + down, "hash_rate_5s_hashes_per_second" + bare,
                                    "default_password" + bare, "uptime_seconds" + bare}) {
    // Each text joins the end of a metric's name to the labels of one machine, so the same metric
    // shown for another machine does not match.
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

TEST(Exposition, WithoutAPassShowsAnEmptyFarm) {
  const std::string text = scraped(FarmSnapshot{});
  EXPECT_TRUE(has(text, "kestrium_farm_machines_online 0"));
  EXPECT_TRUE(has(text, "kestrium_watch_passes_total 0"));
  // With no pass made, the lines about the last pass are left out altogether, while the counts
  // above are written as 0.
  EXPECT_EQ(text.find("kestrium_watch_last_pass"), std::string::npos);
  // The brace limits the search to sample lines; in a TYPE line the metric's name is followed by a
  // space.
  EXPECT_EQ(text.find("kestrium_machine_up{"), std::string::npos);
}

// A machine's texts as large as a cgminer reply may carry them, written in the characters that
// take the most room in a label: four-byte characters, quotes, backslashes and line ends.
nlohmann::json hostileRecord(const std::string& ip) {
  // Each round adds 7 bytes: a quote, a four-byte character, a backslash and a line end. The loop
  // stops at the first size of at least 261120, which is 37303 rounds or 261121 bytes.
  std::string model;
  while (model.size() < 255 * 1024) model += "\"\xF0\x9F\x98\x80\\\n";
  // 87040 bytes are 12434 whole rounds and 2 bytes more, so the cut falls after the first byte of
  // a four-byte character and the URL also ends in broken UTF-8.
  const std::string url = "stratum+tcp://" + model.substr(0, 85 * 1024);
  nlohmann::json pools = nlohmann::json::array();
  for (int i = 0; i < 3; ++i) pools.push_back({{"URL", url}, {"Status", model}});
  nlohmann::json record = {{"ip", ip},
                           {"type", "kr5"},
                           {"temperature", 70},
                           {"stats", {{"STATS", {{{"Type", model}}}}}},
                           {"summary", {{"SUMMARY", {{{"GHS 5s", "504.56"}, {"GHS av", "501.2"}}}}}},
                           {"devdetails", {{"DEVDETAILS", {{{"Model", model}}}}}},
                           {"pools", {{"POOLS", pools}}}};
  // Has to come after the replies are in place, since the reading that ReadMachine later takes
  // from the record is made from them.
  AddReading(record);
  return record;
}

TEST(Exposition, HostileMachinesStayWithinTheBoundEach) {
  constexpr std::size_t kMachines = 20;
  FarmSnapshot farm;
  for (std::size_t i = 0; i < kMachines; ++i) {
    WatchedMachine machine;
    machine.reading = ReadMachine(hostileRecord("10.0.0." + std::to_string(i + 1)));
    // A machine that is down shows no figures or pools, so it would not reach the largest output.
    machine.up = true;
    farm.machines.push_back(std::move(machine));
  }
  farm.online = kMachines;
  FarmSnapshot empty;
  // The same count as in the full farm, so that this line has the same length in both texts. The
  // subtraction below then leaves only what the machines add.
  empty.online = kMachines;
  const std::size_t machinesBytes = FarmMetricsText(farm).size() - FarmMetricsText(empty).size();
  // The limit is checked on the sum: 20 machines together may take 20 times the bound.
  EXPECT_LE(machinesBytes, kMachines * kMaxMachineExpositionBytes);
  EXPECT_GT(machinesBytes, kMachines * 2 * 1024);  // every label is there, cut
}

}  // namespace
}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
// Reboot of 1,000 simulated kr5 machines in one batch session: wall time from the request to the
// end of the session, results, and the most commands the machines saw at once. Prints figures,
// never fails. The program's routes run in process (port 0); the farm takes 127.1.4.1 onwards.
//
// The floor is the time the 100-place window allows: 10 waves of one login plus one command,
// each reply held back by the farm for `slowMs`.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/ws_client.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

using namespace kestrium;
using nlohmann::json;

constexpr std::size_t kMachines = 1000;
constexpr std::size_t kMaxMessages = 2 * kMachines;

void measure(test::FarmSim& farm, const test::AppServer& app, int slowMs) {
  farm.Reset();
  json ips = json::array();
  for (std::size_t i = 0; i < kMachines; ++i) {
    ips.push_back(farm.Address(i));
    if (slowMs > 0) farm.SetFaults(farm.Address(i), {{"slowMs", slowMs}});
  }
  farm.ResetGauges();

  const auto start = std::chrono::steady_clock::now();
  test::WsClient ws;
  if (ws.Connect(app.Port(), "/ws/wsReboot") != 101) throw std::runtime_error("no WebSocket upgrade");
  ws.Send(http::MessageType::kText, json{{"ips", ips}}.dump());
  std::size_t ok = 0, failed = 0;
  for (std::size_t i = 0; i < kMaxMessages; ++i) {
    const test::WsReceived received = ws.Read();
    if (!received.ok) break;
    (json::parse(received.data)["code"] == 200 ? ok : failed)++;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::size_t rebooted = 0;
  for (const json& machine : farm.Machines()) rebooted += machine["rebootCount"] == 1 ? 1 : 0;
  const int peak = farm.Gauges()["kr5Commands"]["peak"];
  const double floor = 10 * 2 * slowMs / 1000.0;
  std::printf("reboot of %zu kr5 machines, replies held %d ms: %.2f s (floor %.2f s), %zu OK, %zu failed, "
              "%zu rebooted, peak %d commands at once\n",
              kMachines, slowMs, seconds, floor, ok, failed, rebooted, peak);
}

}  // namespace

int main() {
  try {
    test::FarmSim farm({.first = "127.1.4.1", .kr5 = kMachines});
    test::AppServer app;
    for (const int slowMs : {0, 200}) measure(farm, app, slowMs);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "batch_reboot: %s\n", e.what());
    return 1;
  }
}

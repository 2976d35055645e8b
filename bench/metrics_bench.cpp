// SPDX-License-Identifier: Apache-2.0
// GET /metrics of a watch of 4,096 machines (every figure present, three pools each, labels as
// long as real ones): the time to write the farm's text (once per pass) and a scrape's answer
// (that text copied and the process's figures added), medians and worst of 30, the size, and the
// operator API's latency while scrapes run back to back over loopback (the answer is made on the
// JSON threads, so the network thread stays free). Prints figures; never fails.
#include "platform/platform.h"
#include "service/watch/exposition.h"
#include "service/watch/farm.h"
#include "support/app_server.h"
#include "support/http_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kestrium;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMachines = 4096;
constexpr int kRounds = 30;
constexpr int kScrapes = 20;

service::FarmSnapshot farmOf(std::size_t count) {
  service::FarmSnapshot farm;
  const auto now = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    service::WatchedMachine machine;
    machine.up = i % 50 != 0;
    machine.lastSeen = now;
    service::MachineReading& r = machine.reading;
    r.ip = "10.20." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    r.type = i % 2 ? "krx" : "kr5";
    r.figures.model = i % 2 ? "KRX-M3 Hydro" : "KR5-S Pro";
    r.figures.hashRate5s = 1.04e14 + static_cast<double>(i) * 1.1e9;
    r.figures.hashRateAverage = 1.02e14 + static_cast<double>(i) * 0.9e9;
    r.figures.temperature = 70.5 + static_cast<double>(i % 30);
    r.figures.uptime = 86400.0 * 3 + static_cast<double>(i);
    for (const char* pool : {"stratum+tcp://eu.pool-one.example:3333", "stratum+tcp://us.pool-two.example:443",
                             "stratum+tcp://backup.pool-three.example:25"}) {
      r.figures.pools.push_back({.url = pool, .status = i % 7 != 0 ? "Alive" : "Dead"});
    }
    if (r.type == "kr5") r.defaultPassword = i % 11 == 0;
    ++(machine.up ? farm.online : farm.offline);
    farm.machines.push_back(std::move(machine));
  }
  farm.passes = 60;
  farm.lastPassTime = now;
  farm.lastPassDuration = std::chrono::seconds(21);
  return farm;
}

}  // namespace

int main() {
  service::FarmSnapshot farm = farmOf(kMachines);
  std::vector<double> passMillis;
  std::vector<double> scrapeBuildMillis;
  std::size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto started = Clock::now();
    farm.metricsText = service::FarmMetricsText(farm);
    passMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    started = Clock::now();
    const std::string answer = farm.metricsText + service::ProcessMetricsText(platform::OwnProcessFigures());
    scrapeBuildMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    bytes = answer.size();
  }
  std::sort(passMillis.begin(), passMillis.end());
  std::sort(scrapeBuildMillis.begin(), scrapeBuildMillis.end());
  std::printf("%zu machines: the farm's text written in %.1f ms at each pass (median of %d, %.1f ms worst); a scrape's "
              "answer of %zu bytes (%.2f MiB) made in %.2f ms (median, %.2f ms worst)\n",
              kMachines, passMillis[passMillis.size() / 2], kRounds, passMillis.back(), bytes,
              static_cast<double>(bytes) / (1024.0 * 1024.0), scrapeBuildMillis[scrapeBuildMillis.size() / 2],
              scrapeBuildMillis.back());

  // The same farm behind the program's own route table: scrapes back to back, and beside them
  // small API requests, whose latency shows whether the network thread was held.
  test::AppServer server;
  server.Services().farm().Publish(std::make_shared<const service::FarmSnapshot>(farm));
  std::atomic<bool> scraping = true;
  std::vector<double> scrapeMillis;
  std::thread scraper([&] {
    for (int i = 0; i < kScrapes; ++i) {
      const auto started = Clock::now();
      const test::HttpResponse r = test::HttpGet(server.Url("/metrics"));
      if (r.status == 200) scrapeMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    scraping = false;
  });
  std::vector<double> apiMillis;
  while (scraping) {
    const auto started = Clock::now();
    test::HttpGet(server.Url("/api/v1/version"));
    apiMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  scraper.join();
  std::sort(scrapeMillis.begin(), scrapeMillis.end());
  std::sort(apiMillis.begin(), apiMillis.end());
  if (!scrapeMillis.empty() && !apiMillis.empty()) {
    std::printf("GET /metrics over loopback: %.1f ms median of %zu; GET /api/v1/version meanwhile: %.2f ms median, "
                "%.2f ms worst of %zu\n",
                scrapeMillis[scrapeMillis.size() / 2], scrapeMillis.size(), apiMillis[apiMillis.size() / 2],
                apiMillis.back(), apiMillis.size());
  }
  return 0;
}

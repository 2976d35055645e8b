// SPDX-License-Identifier: Apache-2.0
#include "service/watch/exposition.h"

#include "common/json_text.h"
#include "service/reading/limits.h"
#include "service/watch/limits.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::service {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Whole seconds: a finer time says nothing more about a pass minutes long.
double unixSeconds(std::chrono::system_clock::time_point time) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

MetricFamily family(std::string name, std::string help, MetricType type = MetricType::Gauge) {
  return MetricFamily{.name = std::move(name), .help = std::move(help), .type = type, .metric = {}};
}

ClientMetric sample(std::vector<ClientMetric::Label> labels, double value, MetricType type = MetricType::Gauge) {
  ClientMetric metric;
  metric.label = std::move(labels);
  if (type == MetricType::Counter) {
    metric.counter.value = value;
  } else {
    metric.gauge.value = value;
  }
  return metric;
}

void addOne(std::vector<MetricFamily>& families, std::string name, std::string help, double value,
            MetricType type = MetricType::Gauge) {
  MetricFamily one = family(std::move(name), std::move(help), type);
  one.metric.push_back(sample({}, value, type));
  families.push_back(std::move(one));
}

// Texts from machines may hold any bytes; the format wants UTF-8.
std::vector<ClientMetric::Label> machineLabels(const MachineReading& reading) {
  return {{"ip", reading.ip},
          {"model", common::RepairUtf8(reading.figures.model)},
          {"type", common::RepairUtf8(reading.type)}};
}

// One family of the per-machine figures: its sample for a machine, if it has one.
struct MachineFamily {
  const char* name;
  const char* help;
  bool whileDown;  // a machine that is down shows it too (with its last value)
  std::optional<double> (*value)(const WatchedMachine&);
};

constexpr MachineFamily kMachineFamilies[] = {
    {"kestrium_machine_up", "1 when the machine answered the watch's last pass, else 0.", true,
     [](const WatchedMachine& m) -> std::optional<double> { return m.up ? 1 : 0; }},
    {"kestrium_machine_last_seen_timestamp_seconds", "When the machine last answered the watch, as a Unix time.", true,
     [](const WatchedMachine& m) -> std::optional<double> { return unixSeconds(m.lastSeen); }},
    {"kestrium_machine_default_password", "1 when the machine took the factory login pair, else 0.", true,
     [](const WatchedMachine& m) -> std::optional<double> {
       if (!m.reading.defaultPassword) return std::nullopt;
       return *m.reading.defaultPassword ? 1 : 0;
     }},
    {"kestrium_machine_hash_rate_5s_hashes_per_second", "The machine's hash rate over its last 5 seconds.", false,
     [](const WatchedMachine& m) { return m.reading.figures.hashRate5s; }},
    {"kestrium_machine_hash_rate_average_hashes_per_second", "The machine's average hash rate.", false,
     [](const WatchedMachine& m) { return m.reading.figures.hashRateAverage; }},
    {"kestrium_machine_temperature_celsius", "The machine's temperature.", false,
     [](const WatchedMachine& m) { return m.reading.figures.temperature; }},
    {"kestrium_machine_uptime_seconds", "How long the machine has been running.", false,
     [](const WatchedMachine& m) { return m.reading.figures.uptime; }},
};

// The most one machine's samples take: every label at its bound, each of its characters written in
// 4 bytes (UTF-8's longest; an escaped character takes 2), the longest number. The address is a
// dotted IPv4 address (the farm keeps no other) and the family is "kr5" or "krx", cut like a model.
constexpr std::size_t kMaxCharacterBytes = 4;
constexpr std::size_t kMaxAddressBytes = 15;
constexpr std::size_t kMaxValueBytes = 32;  // "-1.2345678901234567e+308" and the blank before it
constexpr std::size_t kMaxMachineLabelsBytes = std::string_view(R"({ip="",model="",type=""})").size() +
                                               kMaxAddressBytes + 2 * kMaxNameChars * kMaxCharacterBytes;

constexpr std::size_t maxSampleBytes(std::string_view name, std::size_t moreLabels) {
  return name.size() + kMaxMachineLabelsBytes + moreLabels + kMaxValueBytes + 1;
}

constexpr std::size_t maxMachineBytes() {
  std::size_t bytes = 0;
  for (const MachineFamily& kind : kMachineFamilies) bytes += maxSampleBytes(kind.name, 0);
  const std::size_t poolLabels = std::string_view(R"(,pool="3",url="")").size() + kMaxPoolUrlChars * kMaxCharacterBytes;
  return bytes + kReadPools * maxSampleBytes("kestrium_machine_pool_up", poolLabels);
}
static_assert(maxMachineBytes() <= kMaxMachineExpositionBytes);

std::string serialized(const std::vector<MetricFamily>& families) {
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, families);
  return std::move(out).str();
}

// Families of thousands of samples are written one at a time, each freed before the next is
// made: the samples of all of them at once would take several times the text's size. They go
// into one stream, whose buffer becomes the text.
void append(std::ostream& out, MetricFamily family) {
  std::vector<MetricFamily> one;
  one.push_back(std::move(family));
  prometheus::TextSerializer().Serialize(out, one);
}

}  // namespace

std::string FarmMetricsText(const FarmSnapshot& farm) {
  std::ostringstream text;
  for (const MachineFamily& kind : kMachineFamilies) {
    MetricFamily figures = family(kind.name, kind.help);
    for (const WatchedMachine& machine : farm.machines) {
      if (!machine.up && !kind.whileDown) continue;
      if (const auto value = kind.value(machine)) figures.metric.push_back(sample(machineLabels(machine.reading), *value));
    }
    append(text, std::move(figures));
  }
  MetricFamily pools = family("kestrium_machine_pool_up", "1 when the machine's pool is alive, else 0.");
  for (const WatchedMachine& machine : farm.machines) {
    if (!machine.up) continue;
    const std::vector<PoolReading>& machinePools = machine.reading.figures.pools;
    for (std::size_t i = 0; i < machinePools.size(); ++i) {
      std::vector<ClientMetric::Label> labels = machineLabels(machine.reading);
      labels.push_back({"pool", std::to_string(i + 1)});
      labels.push_back({"url", common::RepairUtf8(machinePools[i].url)});
      pools.metric.push_back(sample(std::move(labels), machinePools[i].Alive() ? 1 : 0));
    }
  }
  append(text, std::move(pools));

  std::vector<MetricFamily> families;
  addOne(families, "kestrium_farm_machines_online", "Machines that answered the watch's last pass.",
         static_cast<double>(farm.online));
  addOne(families, "kestrium_farm_machines_offline", "Known machines that did not answer the watch's last pass.",
         static_cast<double>(farm.offline));
  addOne(families, "kestrium_farm_hash_rate_hashes_per_second",
         "The average hash rates of the machines up, added together.", farm.totalHashRate);
  addOne(families, "kestrium_watch_passes_total", "Passes the watch has run.", static_cast<double>(farm.passes),
         MetricType::Counter);
  if (farm.passes > 0) {
    addOne(families, "kestrium_watch_last_pass_duration_seconds", "How long the watch's last pass took.",
           farm.lastPassDuration.count());
    addOne(families, "kestrium_watch_last_pass_timestamp_seconds", "When the watch's last pass ended, as a Unix time.",
           unixSeconds(farm.lastPassTime));
  }
  prometheus::TextSerializer().Serialize(text, families);
  std::string written = std::move(text).str();
  written.shrink_to_fit();  // the text stays for a whole pass
  return written;
}

std::string CurtailmentMetricsText(const CurtailFigures& curtailments) {
  std::vector<MetricFamily> families;
  addOne(families, "kestrium_curtailment_active", "1 while a curtailment event runs.",
         curtailments.active ? 1 : 0);
  MetricFamily machines = family("kestrium_curtailment_machines",
                                 "Machines of the running curtailment events, by their state in the event.");
  for (const auto& [state, count] : curtailments.machines) {
    machines.metric.push_back(sample({{"state", state}}, static_cast<double>(count)));
  }
  families.push_back(std::move(machines));
  addOne(families, "kestrium_curtailment_resleeps_total",
         "Machines put to sleep once more because they hashed again during a curtailment event.",
         static_cast<double>(curtailments.resleeps), MetricType::Counter);
  return serialized(families);
}

std::string ProcessMetricsText(const platform::ProcessFigures& process) {
  std::vector<MetricFamily> families;
  addOne(families, "process_resident_memory_bytes", "Resident memory size in bytes.",
         static_cast<double>(process.residentBytes));
  addOne(families, "process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
         process.cpuSeconds, MetricType::Counter);
  addOne(families, "process_open_fds", "Number of open file descriptors.",
         static_cast<double>(process.openDescriptors));
  addOne(families, "process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
         process.startTime);
  return serialized(families);
}

}  // namespace kestrium::service

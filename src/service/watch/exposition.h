// SPDX-License-Identifier: Apache-2.0
// The watch's machines and the process's own figures in Prometheus's text exposition format
// (version 0.0.4), written by the client library's text serializer: the farm's part once per pass
// (FarmMetricsText), the process's part at every scrape (ProcessMetricsText), in that order.
//
// Per machine, labels ip, type, model (the machine's last known ones, also while it is down):
//   kestrium_machine_up                                      1 when it answered the last pass
//   kestrium_machine_last_seen_timestamp_seconds             Unix time of the last pass it answered
//   kestrium_machine_default_password                        kr5: 1 when it took the factory login pair
// and, while it is up, each value the machine gave:
//   kestrium_machine_hash_rate_5s_hashes_per_second
//   kestrium_machine_hash_rate_average_hashes_per_second
//   kestrium_machine_temperature_celsius
//   kestrium_machine_uptime_seconds
//   kestrium_machine_pool_up{pool="1".."3",url}             1 when the pool's status is "Alive"
// Per farm: kestrium_farm_machines_online, kestrium_farm_machines_offline,
// kestrium_farm_hash_rate_hashes_per_second (the machines up, average rates),
// kestrium_watch_passes_total, kestrium_watch_last_pass_duration_seconds,
// kestrium_watch_last_pass_timestamp_seconds (the last two only after a pass).
// Curtailment (service/curtail/board.h): kestrium_curtailment_active, kestrium_curtailment_machines
// {state="alreadyOff"|"asleep"|"didNotResume"|"hashing"|"resumed"|"unreachable"},
// kestrium_curtailment_resleeps_total.
// The process: process_resident_memory_bytes, process_cpu_seconds_total, process_open_fds,
// process_start_time_seconds.
#pragma once

#include "platform/platform.h"
#include "service/curtail/board.h"
#include "service/watch/farm.h"

#include <string>
#include <string_view>

namespace kestrium::service {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The machines and the farm: written once per pass, into the snapshot.
std::string FarmMetricsText(const FarmSnapshot& farm);
// The curtailment events: written at every scrape, after the farm's text.
std::string CurtailmentMetricsText(const CurtailFigures& curtailments);
// The process's figures: written at every scrape, after the curtailments' text.
std::string ProcessMetricsText(const platform::ProcessFigures& process);

}  // namespace kestrium::service

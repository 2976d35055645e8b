// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <windows.h>
#include <psapi.h>

namespace kestrium::platform {
namespace {

// A FILETIME counts 100-nanosecond ticks; as a point in time, from 1601-01-01.
constexpr double kTicksPerSecond = 1e7;
constexpr double kUnixEpochInTicks = 116444736000000000.0;

double ticks(const FILETIME& time) {
  return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

// Resident memory is the working set; open descriptors are the process's handles of every kind
// (files, sockets, events, threads), as Windows counts them.
ProcessFigures OwnProcessFigures() {
  ProcessFigures figures;
  const HANDLE self = GetCurrentProcess();
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(self, &memory, sizeof memory)) figures.residentBytes = memory.WorkingSetSize;
  FILETIME created{}, ended{}, kernel{}, user{};
  if (GetProcessTimes(self, &created, &ended, &kernel, &user)) {
    figures.cpuSeconds = (ticks(kernel) + ticks(user)) / kTicksPerSecond;
    figures.startTime = (ticks(created) - kUnixEpochInTicks) / kTicksPerSecond;
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(self, &handles)) figures.openDescriptors = handles;
  return figures;
}

}  // namespace kestrium::platform

// SPDX-License-Identifier: Apache-2.0
// Every bound of the simulated farm: sizes, counts and time limits in one place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kestrium::farmsim {

using namespace std::chrono_literals;

// Machines of one run; their addresses must all stay inside 127.0.0.0/8.
inline constexpr std::size_t kMaxMachines = 4096;

// Request sizes the machines accept.
inline constexpr std::size_t kMaxRequestHeader = 16 * 1024;
inline constexpr std::size_t kMaxRequestBody = 1024 * 1024;
inline constexpr std::uint64_t kMaxFirmwareBody = (1ull << 30) + 1024 * 1024;
inline constexpr std::size_t kMaxCgminerRequest = 64 * 1024;
inline constexpr std::size_t kMaxMultipartHeader = 8 * 1024;
inline constexpr std::size_t kStreamChunk = 64 * 1024;

// The "huge reply" faults: far past what the tool accepts from a machine.
inline constexpr std::size_t kHugeHttpBody = 16 * 1024 * 1024 + 4096;
inline constexpr std::size_t kHugeCgminerReply = 8 * 1024 * 1024 + 4096;
// Hostile replies: the "bigReply" size a test may ask for, the nesting of "deepJson" (200 KB of
// brackets), the digits of the longest "hugeNumbers" number (a double still holds it), and the
// slowest "dripMs".
inline constexpr std::uint64_t kMaxBigReply = 64 * 1024 * 1024;
inline constexpr std::size_t kDeepNesting = 100'000;
inline constexpr std::size_t kHugeNumberDigits = 300;
inline constexpr std::uint32_t kMaxDripMs = 10'000;

// Time limits of one exchange; a silent machine holds a connection at most this long.
inline constexpr auto kHandshakeLimit = 10s;
inline constexpr auto kReadLimit = 30s;
inline constexpr auto kWriteLimit = 60s;
inline constexpr auto kIdleLimit = 30s;
inline constexpr auto kSilentHoldLimit = 300s;
inline constexpr std::uint32_t kMaxSlowMs = 600'000;
// The longest a sleeping machine with the `selfWakeSeconds` fault stays asleep.
inline constexpr std::uint32_t kMaxSelfWakeSeconds = 86'400;
// An accept that failed (out of descriptors) is tried again after this pause.
inline constexpr auto kAcceptRetryPause = 100ms;

// SSH: one thread per session, each bounded in time; the locate command pauses one second.
inline constexpr std::size_t kMaxSshSessions = 512;
inline constexpr auto kSshSessionLimit = 60s;
inline constexpr auto kSshPoll = 100ms;
inline constexpr auto kLocatePause = 1s;
inline constexpr int kMaxSshAuthAttempts = 6;

// Distinct request kinds a machine keeps counts and last requests of.
inline constexpr std::size_t kMaxRecordedKeys = 64;

// Tokens and session cookies a machine remembers; older ones stop being valid.
inline constexpr std::size_t kRememberedSessions = 1024;

// Open files: every machine listens on two or three ports, plus live connections.
inline constexpr std::size_t kFilesPerMachine = 3;
inline constexpr std::size_t kSpareFiles = 2048;

// Stop: how long live SSH sessions get to wind down.
inline constexpr auto kStopGrace = 3s;

// Moving values: how often the clock may step, how far values may move, how often it looks.
inline constexpr std::uint32_t kMinDriftEveryMs = 100;
inline constexpr std::uint32_t kMaxDriftEveryMs = 3'600'000;

// --reboot-seconds and --upload-mbps at most.
inline constexpr std::uint64_t kMaxRebootSeconds = 3600;
inline constexpr std::uint64_t kMaxUploadMbps = 100'000;
inline constexpr double kMaxDriftMhsPercent = 50;
inline constexpr double kMaxDriftTemperature = 30;
inline constexpr auto kDriftTick = 50ms;

// IP report datagrams, as a machine sends them.
inline constexpr std::uint16_t kIpReportPort = 16007;
inline constexpr std::size_t kMaxDatagram = 65'507;

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
#include "boards.h"

#include <algorithm>
#include <cmath>

namespace kestrium::farmsim {

namespace {

// Chains of one machine never hash quite alike; the shares add up to the whole.
constexpr std::array<double, kChains> kChainShare = {0.335, 0.333, 0.332};
constexpr int kKr5ChipsPerChain = 76;
constexpr int kKrxChipsPerChain = 63;

// Fans idle below kFanIdleBelow degrees and reach full speed at kFanFullAt.
constexpr double kFanIdleBelow = 60;
constexpr double kFanFullAt = 100;
constexpr double kFanIdleRpm = 3000;
constexpr double kFanFullRpm = 6000;
constexpr int kFanSpread = 60;  // each fan a little faster than the one before

}  // namespace

std::array<Board, kChains> Boards(const Machine& m, std::int64_t hardwareErrors) {
  const double temperature = m.temperature.value_or(0);
  const int chips = m.family == Family::kr5 ? kKr5ChipsPerChain : kKrxChipsPerChain;
  const auto chains = static_cast<std::int64_t>(kChains);
  std::array<Board, kChains> boards;
  for (std::size_t c = 0; c < kChains; ++c) {
    const auto number = static_cast<double>(c + 1);
    Board& b = boards[c];
    b.ghs5s = HashRateNow(m, m.mhs5s) / 1000 * kChainShare[c];
    b.temperature = temperature - number;
    b.chipTemperature = temperature + 4 - number;
    b.chips = chips;
    b.hardwareErrors = hardwareErrors / chains + (static_cast<std::int64_t>(c) < hardwareErrors % chains ? 1 : 0);
  }
  return boards;
}

std::array<int, kFans> FanSpeeds(const Machine& m) {
  const double heat =
      std::clamp((m.temperature.value_or(kFanIdleBelow) - kFanIdleBelow) / (kFanFullAt - kFanIdleBelow), 0.0, 1.0);
  const int base = static_cast<int>(std::lround(kFanIdleRpm + heat * (kFanFullRpm - kFanIdleRpm)));
  std::array<int, kFans> speeds;
  for (std::size_t f = 0; f < kFans; ++f) speeds[f] = base + kFanSpread * static_cast<int>(f);
  return speeds;
}

}  // namespace kestrium::farmsim

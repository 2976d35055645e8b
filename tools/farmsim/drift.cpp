// SPDX-License-Identifier: Apache-2.0
#include "drift.h"

#include "connection.h"
#include "limits.h"

#include <cmath>

namespace kestrium::farmsim {

namespace {

using common::MakeError;
using nlohmann::json;

// A triangle wave from -1 to 1 and back over kWavePeriod steps; neighbouring steps always differ.
constexpr std::uint64_t kWavePeriod = 12;

// The wave starts at 0 and has quarters of 3 steps: k = 3 gives 1, k = 6 gives 0, k = 9 gives -1
// and k = 11 gives -1/3, from where k = 0 carries on the rise without a jump.
double wave(std::uint64_t step, std::uint64_t phase) {
  const auto k = static_cast<double>((step + phase) % kWavePeriod);
  const double quarter = kWavePeriod / 4.0;
  if (k <= quarter) return k / quarter;
  if (k <= 3 * quarter) return (2 * quarter - k) / quarter;
  return (k - 4 * quarter) / quarter;
}

double roundTo(double value, double unit) { return std::round(value / unit) * unit; }

// Machines start at different points of the wave, so the farm does not move in step.
void move(Machine& m, const Machine& factory, std::size_t index, std::uint64_t step, const DriftSettings& s) {
  // Machines 12 apart share a phase: 1 and 13 move alike.
  const std::uint64_t phase = index % kWavePeriod;
  const double share = s.mhsPercent / 100;
  // Worked out from the factory value, not the current one, so rounding does not add up over many
  // steps. At 5 percent, a factory rate of 100000 peaks at 105000.
  m.mhs5m = std::round(factory.mhs5m * (1 + share * wave(step, phase)));
  // The short rate runs one step ahead of the 5 minute one.
  m.mhs5s = std::round(factory.mhs5s * (1 + share * wave(step, phase + 1)));
  // A machine without a factory temperature is given none here.
  if (factory.temperature) {
    m.temperature = roundTo(*factory.temperature + s.temperature * wave(step, phase + kWavePeriod / 2 + 1), 0.1);
  }
}

// Writes `field` only once the value has passed, so a refused number leaves it as it was.
Result<void> setNumber(const json& value, std::string_view name, double most, double& field) {
  if (!value.is_number() || value.get<double>() < 0 || value.get<double>() > most) {
    return MakeError("member \"" + std::string(name) + "\" must be a number from 0 to " +
                     std::to_string(static_cast<int>(most)));
  }
  field = value.get<double>();
  return {};
}

}  // namespace

Drift::Drift(Farm& farm, DriftSettings settings)
    : farm_(farm), initial_(settings), settings_(settings), since_(Clock::now()) {}

json Drift::State() const {
  return {{"step", step_},
          {"everyMs", settings_.everyMs},
          {"mhsPercent", settings_.mhsPercent},
          {"temperature", settings_.temperature}};
}

Result<void> Drift::Apply(const json& patch) {
  if (!patch.is_object()) return MakeError("the body must be a JSON object");
  // Members are merged into a copy, so an error in a later one leaves the running settings
  // untouched.
  DriftSettings changed = settings_;
  for (const auto& [key, value] : patch.items()) {
    if (key == "everyMs") {
      // Negative numbers and fractions fail the unsigned test. The range is checked at 64 bits,
      // before the narrowing below could wrap a large value.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > kMaxDriftEveryMs ||
          (value.get<std::uint64_t>() != 0 && value.get<std::uint64_t>() < kMinDriftEveryMs)) {
        return MakeError("member \"everyMs\" must be 0 or an integer from " + std::to_string(kMinDriftEveryMs) +
                         " to " + std::to_string(kMaxDriftEveryMs));
      }
      changed.everyMs = value.get<std::uint32_t>();
    } else if (key == "mhsPercent") {
      if (auto r = setNumber(value, key, kMaxDriftMhsPercent, changed.mhsPercent); !r) return r;
    } else if (key == "temperature") {
      if (auto r = setNumber(value, key, kMaxDriftTemperature, changed.temperature); !r) return r;
    } else {
      return MakeError("unknown member \"" + key + "\"");
    }
  }
  // The steps counted so far are in units of the old interval and mean nothing in the new one.
  // Sending the same interval again does not disturb the clock.
  if (changed.everyMs != settings_.everyMs) {
    since_ = Clock::now();
    clockSteps_ = 0;
  }
  settings_ = changed;
  return {};
}

void Drift::Step() {
  ++step_;
  for (std::size_t i = 0; i < farm_.Size(); ++i) {
    // The lock is taken for one machine at a time, so an SSH thread may see some machines moved
    // and others not yet.
    farm_.With(i, [&](Machine& m) { move(m, farm_.Initial(i), i, step_, settings_); });
  }
}

void Drift::Reset() {
  settings_ = initial_;
  step_ = 0;
  since_ = Clock::now();
  clockSteps_ = 0;
}

boost::asio::awaitable<void> Drift::Run() {
  for (;;) {
    co_await Pause(kDriftTick);
    // Keeps ticking while the clock is off, so a later patch can turn it on.
    if (settings_.everyMs == 0) continue;
    const auto due = static_cast<std::uint64_t>((Clock::now() - since_) / std::chrono::milliseconds(settings_.everyMs));
    // After a long stall (a stopped process), one step, not a burst.
    if (due > clockSteps_) Step();
    // Takes over the whole count: if 3 steps were counted and 10 are due, one step is made and the
    // other 6 are dropped. Adding 1 instead would catch up at one step per tick.
    clockSteps_ = due;
  }
}

}  // namespace kestrium::farmsim

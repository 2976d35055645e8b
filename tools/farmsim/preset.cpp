// SPDX-License-Identifier: Apache-2.0
#include "preset.h"

namespace kestrium::farmsim {

namespace {

constexpr double kTerahash = 1e6;  // in MH/s, the unit of the cgminer replies

// Spread values over a range by machine number, the same on every run.
double spread(std::size_t i, std::size_t step, std::size_t span) {
  // Whole numbers from 0 to span - 1; a step that shares no factor with span reaches each of them
  // before any repeats.
  return static_cast<double>((i * step) % span);
}

Machine healthyMachine(const Layout& layout, std::size_t i) {
  Machine m;
  m.address = boost::asio::ip::address_v4(layout.first.to_uint() + static_cast<std::uint32_t>(i));
  m.family = i < layout.kr5 ? Family::kr5 : Family::krx;
  const bool variant = i % 3 == 2;
  if (m.family == Family::kr5) {
    m.minerType = variant ? "KR5-Pro" : "KR5-S";
    m.webUser = kKr5WebUser;
    // The kr5 machines come first, so i is also their own number: with two passwords, machines 0,
    // 2 and 4 take the first. The empty check also keeps the modulo from dividing by zero.
    m.webPassword = layout.kr5Passwords.empty() ? std::string(kKr5WebPassword)
                                                : layout.kr5Passwords[i % layout.kr5Passwords.size()];
  } else {
    m.minerType = variant ? "KRX-M5" : "KRX-M3";
    m.webPassword = kKrxWebPassword;
  }
  m.model = m.minerType;
  m.sshPassword = kSshRootPassword;
  m.mhs5m = (90 + spread(i, 37, 21)) * kTerahash;
  // Within 3 percent of the five-minute rate: machine 1 has 90 + 16 = 106 TH/s there and 3 percent
  // more here.
  m.mhs5s = m.mhs5m * (1 + (spread(i, 13, 7) - 3) / 100);
  m.temperature = 78 + spread(i, 7, 13);
  // Between 1 and 200 hours, plus less than one hour in seconds.
  m.uptime = static_cast<std::int64_t>(3600 * (1 + spread(i, 29, 200)) + spread(i, 17, 3600));
  const auto octets = m.address.to_bytes();
  // An address ending in 3.17 gives the worker farm.rig3x17.
  const std::string worker = "farm.rig" + std::to_string(octets[2]) + "x" + std::to_string(octets[3]);
  m.pools = {Pool{"stratum+tcp://pool-a.example:3333", worker, "x"},
             Pool{"stratum+tcp://pool-b.example:3333", worker, "x"},
             Pool{"stratum+tcp://pool-c.example:443", worker, "x"}};
  return m;
}

// Every ninth machine of the demo needs the operator's attention, for one of three reasons.
void makeAlarming(Machine& m, std::size_t i) {
  // Machine 4 runs hot, 13 cold, 22 slow, and 31 hot again. Healthy temperatures span 78 to 90 and
  // healthy rates 90 to 110 TH/s, so these values fall outside both.
  switch ((i / 9) % 3) {
    case 0:
      m.temperature = 97;
      break;
    case 1:
      m.temperature = 73;
      break;
    default:
      m.mhs5m = 62 * kTerahash;
      m.mhs5s = 60 * kTerahash;
      break;
  }
}

}  // namespace

std::vector<Machine> MakeMachines(const Layout& layout) {
  std::vector<Machine> machines;
  machines.reserve(layout.kr5 + layout.krx);
  for (std::size_t i = 0; i < layout.kr5 + layout.krx; ++i) {
    machines.push_back(healthyMachine(layout, i));
    if (layout.demo && i % 9 == 4) makeAlarming(machines.back(), i);
  }
  return machines;
}

}  // namespace kestrium::farmsim

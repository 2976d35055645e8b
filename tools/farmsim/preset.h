// SPDX-License-Identifier: Apache-2.0
// The machines a run starts with: consecutive addresses, kr5 first, then krx, each with
// healthy values that differ a little from machine to machine. The demo preset turns a few of
// them into machines the operator should notice (too hot, too cold, hashing too slowly).
#pragma once

#include "machine.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kestrium::farmsim {

// Counts of the demo preset when none are given.
inline constexpr std::size_t kDemoKr5 = 36;
inline constexpr std::size_t kDemoKrx = 24;

// Factory settings of the machines.
inline constexpr std::string_view kKr5WebUser = "admin";
inline constexpr std::string_view kKr5WebPassword = "tulex";
inline constexpr std::string_view kKrxWebPassword = "admin";
inline constexpr std::string_view kSshRootPassword = "K4Rotor7086";

struct Layout {
  boost::asio::ip::address_v4 first;
  std::size_t kr5 = 0;
  std::size_t krx = 0;
  bool demo = false;
  // Web passwords of the kr5 machines, taken in turn in address order; empty: the factory one.
  std::vector<std::string> kr5Passwords;
};

std::vector<Machine> MakeMachines(const Layout& layout);

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
// The watch: the program reading its farm on its own, with or without the page.
//
// It scans the addresses at start (the fast scan), then every `every` reads the machines it knows
// again (the refresh the page uses), and every `rescanEvery` refreshes scans the addresses again
// to find new machines. Passes never overlap: a pass that runs long delays the next, which then
// starts at once. Machines unseen for kDropUnseenAfter leave. Device credentials are the
// program's own (the settings, the list set through the API, the pairs remembered by address),
// as for the page's scans. After every pass the snapshot goes to the context's farm() and one
// line to its standard output:
//   "watch: pass <n> (scan|refresh) of <a> addresses: <u> up, <o> offline, <f> new, <d> dropped,
//    <seconds> s"
// Runs until the program ends (or its coroutine is cancelled); the context must outlive it.
#pragma once

#include "service/services.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrium::service {

struct WatchPlan {
  std::vector<std::string> addresses;  // WatchList of the ranges
  std::chrono::steady_clock::duration every;
  std::size_t rescanEvery;
};

boost::asio::awaitable<void> RunWatch(const Services& services, WatchPlan plan);

}  // namespace kestrium::service

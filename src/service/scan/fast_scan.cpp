// SPDX-License-Identifier: Apache-2.0
#include "service/scan/fast_scan.h"

#include "common/no_throw.h"
#include "service/base/places.h"
#include "service/scan/local_failure.h"
#include "service/scan/limits.h"
#include "utils/array_util/array_util.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrium::service {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using nlohmann::json;

using common::kNoThrow;

// The three connects of one liveness probe. The connect handlers hold it, so the sockets live
// until every handler has run.
struct Race {
  explicit Race(const asio::any_io_executor& executor) : over(executor) {}
  std::vector<tcp::socket> sockets;
  asio::steady_timer over;  // cancelled as soon as the outcome is known
  std::size_t pending = 0;
  bool accepted = false;
  bool local = false;
};

struct Group {
  std::vector<std::string> addresses;
  std::vector<std::optional<json>> results;
  std::size_t remaining = 0;
  std::size_t doneBefore = 0;  // addresses of the list in the groups before this one
};

// What the window and its address tasks share, all on the scan's executor.
struct Window {
  Window(const asio::any_io_executor& executor, const Services& services, const ScanKind& kind)
      : services(services), kind(kind), changed(executor), fullProbes(executor, kFastFullProbes) {}

  const Services& services;
  const ScanKind& kind;
  std::vector<Group> groups;
  std::size_t inFlight = 0;
  asio::steady_timer changed;  // cancelled when an address finishes
  bool hasChanged = false;
  Places fullProbes;
  std::exception_ptr failure;
};

awaitable<void> waitForChange(Window& window) {
  if (!window.hasChanged) {
    window.changed.expires_at(asio::steady_timer::time_point::max());
    co_await window.changed.async_wait(kNoThrow);
  }
  window.hasChanged = false;
}

// The liveness probe, tried again while it fails for a local reason; then the full probe where a
// port accepted, or where the failures on this computer outlasted the retries: the full probe's
// own requests then say whether a machine is there.
awaitable<std::optional<json>> probe(Window& window, std::string address) {
  const std::function liveness = [&address]() -> awaitable<common::Result<bool>> {
    const Liveness outcome = co_await anyPortAccepts(address);
    if (outcome == Liveness::kLocalFailure) co_return common::MakeError(common::ErrorCode::kLocalResource, "liveness");
    co_return common::Result<bool>(boost::system::in_place_value, outcome == Liveness::kAccepted);
  };
  const common::Result<bool> accepted = co_await RetryLocal(liveness);
  if (accepted && !*accepted) {
    window.kind.nobodyThere(address);
    co_return std::nullopt;
  }
  const Places::Place place = co_await window.fullProbes.Take();
  co_return co_await window.kind.probe(std::move(address));
}

awaitable<void> addressTask(std::shared_ptr<Window> window, std::size_t groupIndex, std::size_t index) {
  const std::string address = window->groups[groupIndex].addresses[index];
  std::optional<json> record;
  try {
    const Places::Place place = co_await window->services.connectionBudget().Take();
    record = co_await probe(*window, address);
    if (record) (*record)["ip"] = address;
  } catch (...) {
    // A bug: the scan rethrows it once every address in flight is done.
    if (!window->failure) window->failure = std::current_exception();
  }
  Group& group = window->groups[groupIndex];
  group.results[index] = std::move(record);
  --group.remaining;
  --window->inFlight;
  window->hasChanged = true;
  window->changed.cancel();
}

}  // namespace

awaitable<Liveness> anyPortAccepts(std::string address) {
  const auto executor = co_await asio::this_coro::executor;
  error_code ec;
  const asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) co_return Liveness::kNobody;

  auto race = std::make_shared<Race>(executor);
  race->sockets.reserve(kLivenessPorts.size());
  for (const unsigned short port : kLivenessPorts) {
    const tcp::endpoint endpoint(ip, port);
    tcp::socket& socket = race->sockets.emplace_back(executor);
    if (socket.open(endpoint.protocol(), ec); ec) {
      race->local = race->local || IsLocalFailure(ec);
      continue;
    }
    ++race->pending;
    socket.async_connect(endpoint, [race](const error_code& connected) {
      --race->pending;
      if (!connected) race->accepted = true;
      if (connected && IsLocalFailure(connected)) race->local = true;
      if (race->accepted || race->pending == 0) race->over.cancel();
    });
  }
  if (race->pending > 0) {
    race->over.expires_after(kLivenessLimit);
    co_await race->over.async_wait(kNoThrow);
  }
  for (tcp::socket& socket : race->sockets) socket.close(ec);  // ends the connects still pending
  if (race->accepted) co_return Liveness::kAccepted;
  co_return race->local ? Liveness::kLocalFailure : Liveness::kNobody;
}

awaitable<void> FastScan(const Services& services, const ScanKind& kind, std::vector<std::vector<std::string>> parts,
                         std::size_t total, const GroupReport& report) {
  const auto executor = co_await asio::this_coro::executor;
  auto window = std::make_shared<Window>(executor, services, kind);
  std::vector<Group>& groups = window->groups;
  std::size_t listed = 0;
  for (std::vector<std::string>& part : parts) {
    if (part.empty()) continue;
    for (std::vector<std::string>& addresses : utils::ArrayInGroupsOf(part, kGroupSize)) {
      Group group;
      group.doneBefore = listed;
      listed += addresses.size();
      group.remaining = addresses.size();
      group.results.resize(addresses.size());
      group.addresses = std::move(addresses);
      groups.push_back(std::move(group));
    }
    std::vector<std::string>().swap(part);
  }

  std::size_t toReport = 0;    // the next group to report
  std::size_t toStart = 0;     // the group of the next address to start, and its place there
  std::size_t startIndex = 0;
  bool stopped = false;        // a report failed: nothing new starts
  for (;;) {
    while (!stopped && toReport < groups.size() && groups[toReport].remaining == 0) {
      Group& group = groups[toReport++];
      std::vector<json> devices;
      for (std::optional<json>& record : group.results) {
        if (record) devices.push_back(std::move(*record));
      }
      const std::size_t progress = (group.doneBefore + group.addresses.size()) * 100 / total;
      std::vector<std::optional<json>>().swap(group.results);
      std::vector<std::string>().swap(group.addresses);
      if (!co_await report(std::move(devices), progress)) stopped = true;
    }
    while (!stopped && toStart < groups.size() && window->inFlight < kFastWindow) {
      const Group& group = groups[toStart];
      if (startIndex == 0 && !kind.quiet) services.lines().Out(kind.groupLine(group.addresses, group.doneBefore, total));
      ++window->inFlight;
      asio::co_spawn(executor, addressTask(window, toStart, startIndex), asio::detached);
      if (++startIndex == group.addresses.size()) {
        ++toStart;
        startIndex = 0;
      }
    }
    if (window->inFlight == 0 && (stopped || toReport == groups.size())) break;
    co_await waitForChange(*window);
  }
  if (window->failure) std::rethrow_exception(window->failure);
}

}  // namespace kestrium::service

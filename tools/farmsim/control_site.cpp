// SPDX-License-Identifier: Apache-2.0
#include "control_site.h"

#include <boost/asio/ip/address_v4.hpp>

namespace kestrium::farmsim {

namespace {

using nlohmann::json;

// Answers the HTTP requests that inspect and steer the farm, with JSON bodies throughout. Handle
// first checks where a request comes from, then matches path and method, handing machine and drift
// paths to their own route methods. A change to a machine runs in a fixed order: update its state
// through the farm, bring its ports in line with syncPorts, then answer with the state read
// afresh. A refused patch gives 400, a failed port switch 500 and an unmatched route 404.
Response answer(const json& body, unsigned status = 200) {
  Response reply;
  reply.status = status;
  reply.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return reply;
}

Response problem(unsigned status, std::string text) { return answer({{"error", std::move(text)}}, status); }

// Needs a farm of at least one machine, since it reads the first and the last.
json farmJson(const Farm& farm) {
  const auto count = [&](Family f) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < farm.Size(); ++i) n += farm.Initial(i).family == f ? 1 : 0;
    return n;
  };
  return {{"first", farm.Initial(0).address.to_string()},
          {"last", farm.Initial(farm.Size() - 1).address.to_string()},
          {"kr5", count(Family::kr5)},
          {"krx", count(Family::krx)}};
}

}  // namespace

// The Host header must match name and port exactly: with port 8080, "localhost:8080" passes and
// "localhost" does not. Browsers add Origin to cross-origin requests, and a page loaded under
// another name that resolves to this computer sends that name as Host.
bool ControlSite::fromLocalClient(const Request& request) const {
  const auto names = [&](std::string_view host) {
    std::string expected(host);
    expected += ':';
    expected += std::to_string(port_);
    return request.host == expected;
  };
  return request.origin.empty() && request.fetchSite != "cross-site" &&
         (names("127.0.0.1") || names("localhost"));
}

Response ControlSite::Handle(const Request& request) {
  if (!fromLocalClient(request)) return problem(403, "requests from web pages are refused");
  const std::string_view path = request.path;
  const std::string_view method = request.method;
  constexpr std::string_view kMachines = "/machines/";

  if (path == "/farm" && method == "GET") return answer(farmJson(farm_));
  if (path == "/gauges" && method == "GET") return answer(farm_.Gauges());
  if (path == "/gauges/reset" && method == "POST") {
    farm_.ResetGauges();
    return answer(farm_.Gauges());
  }
  if (path == "/machines" && method == "GET") {
    json all = json::array();
    for (std::size_t i = 0; i < farm_.Size(); ++i)
      all.push_back(farm_.With(i, [](Machine& m) { return ToJson(m); }));
    return answer(all);
  }
  if (path == "/drift" || path == "/drift/step") return driftRoute(request);
  if (path == "/reset" && method == "POST") {
    farm_.ResetAll();
    drift_.Reset();
    // Ports are switched only after all states are reset. The first failure ends the loop with a
    // 500.
    for (std::size_t i = 0; i < farm_.Size(); ++i) {
      if (auto r = syncPorts(i); !r) return problem(500, r.error().text);
    }
    return answer(farmJson(farm_));
  }
  if (path.starts_with(kMachines)) {
    std::string_view rest = path.substr(kMachines.size());
    const std::size_t slash = rest.find('/');
    // Without a slash, substr(0, npos) takes the whole rest as the address and the action stays
    // empty; a trailing slash gives an empty action too.
    const std::string_view ip = rest.substr(0, slash);
    const std::string_view action = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v4(ip, ec);
    const auto machine = ec ? std::nullopt : farm_.Find(address);
    if (!machine) return problem(404, "no machine at " + std::string(ip));
    return machineRoute(*machine, action, request);
  }
  return problem(404, "no route " + std::string(method) + " " + std::string(path));
}

Response ControlSite::machineRoute(std::size_t machine, std::string_view action, const Request& request) {
  const std::string_view method = request.method;
  // Reads the machine at the moment of the call, so a route that calls it last reports the result
  // of its own change.
  auto state = [&] { return answer(farm_.With(machine, [](Machine& m) { return ToJson(m); })); };
  if (action.empty() && method == "GET") return state();
  if (action == "reset" && method == "POST") {
    farm_.Reset(machine);
    if (auto r = syncPorts(machine); !r) return problem(500, r.error().text);
    return state();
  }
  const bool faults = action == "faults";
  if ((action.empty() || faults) && method == "PATCH") {
    // A malformed body does not throw; it reaches the patch function as a discarded value.
    const json patch = json::parse(request.body, nullptr, false);
    auto applied = farm_.With(machine, [&](Machine& m) {
      return faults ? ApplyFaultsPatch(m.faults, patch) : ApplyStatePatch(m, patch);
    });
    // A refused patch returns before the ports are touched.
    if (!applied) return problem(400, applied.error().text);
    if (auto r = syncPorts(machine); !r) return problem(500, r.error().text);
    return state();
  }
  // A known action with the wrong method lands here as well, so it gets 404 rather than 405.
  return problem(404, "no route " + std::string(method) + " " + request.path);
}

Response ControlSite::driftRoute(const Request& request) {
  const std::string_view method = request.method;
  const bool step = request.path == "/drift/step";
  if (!step && method == "GET") return answer(drift_.State());
  if (!step && method == "PATCH") {
    if (auto r = drift_.Apply(json::parse(request.body, nullptr, false)); !r) return problem(400, r.error().text);
    return answer(drift_.State());
  }
  if (step && method == "POST") {
    drift_.Step();
    return answer(drift_.State());
  }
  return problem(404, "no route " + std::string(method) + " " + request.path);
}

// Call this after changing a machine's state or faults; the callers turn an error into a 500.
Result<void> ControlSite::syncPorts(std::size_t machine) {
  return portSwitch_(machine);
}

}  // namespace kestrium::farmsim

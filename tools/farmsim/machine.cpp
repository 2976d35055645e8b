// SPDX-License-Identifier: Apache-2.0
#include "machine.h"

#include "limits.h"
#include "text.h"

#include <openssl/rand.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace kestrium::farmsim {

namespace {

using common::MakeError;
using nlohmann::json;

// Keeps the state of a simulated machine: it changes settings and faults from JSON patches,
// reports them as JSON, and tracks sessions and request counts. Tables map member names to setters
// or fields, and the fault tables serve both reading and patching, so one row covers both
// directions. A patch is applied to a copy that replaces the original only when every member was
// accepted. Sessions and recorded request keys are capped, so a long run does not grow them
// without limit.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  // A failed generator throws, because the buffer would otherwise still hold zeros and give every
  // session the same text.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return HexText(raw);
}

// Builds the full message for the fault patch. State setters return only the tail, such as "must
// be a number", and ApplyStatePatch puts the member name in front.
Result<void> typeError(std::string_view member, std::string_view expected) {
  return MakeError("member \"" + std::string(member) + "\" must be " + std::string(expected));
}

using StateSetter = std::function<Result<void>(Machine&, const json&)>;

// Takes a pointer to a member and returns a setter for that field, so one function serves every
// text row of the table.
StateSetter text(std::string Machine::*field) {
  return [field](Machine& m, const json& v) -> Result<void> {
    if (!v.is_string()) return MakeError("must be a string");
    m.*field = v.get<std::string>();
    return {};
  };
}

// Whole numbers are accepted as well as fractions and stored as double.
StateSetter number(double Machine::*field) {
  return [field](Machine& m, const json& v) -> Result<void> {
    if (!v.is_number()) return MakeError("must be a number");
    m.*field = v.get<double>();
    return {};
  };
}

// Writes into `m` while it is still checking, so an error at the third pool leaves the first two
// changed. This relies on the caller passing a copy it can drop. Members that are not sent keep
// their value: an object with only "url" leaves user and pwd alone.
Result<void> setPools(Machine& m, const json& v) {
  if (!v.is_array() || v.size() != m.pools.size()) return MakeError("must be an array of 3 pools");
  for (std::size_t i = 0; i < m.pools.size(); ++i) {
    if (!v[i].is_object()) return MakeError("must hold objects");
    for (const auto& [key, value] : v[i].items()) {
      std::string* field = key == "url"    ? &m.pools[i].url
                           : key == "user" ? &m.pools[i].user
                           : key == "pwd"  ? &m.pools[i].pwd
                                           : nullptr;
      if (field == nullptr) return MakeError("has an unknown pool member \"" + key + "\"");
      if (!value.is_string()) return MakeError("pool members must be strings");
      *field = value.get<std::string>();
    }
  }
  return {};
}

Result<void> setPoolStatus(Machine& m, const json& v) {
  if (!v.is_array() || v.size() != m.poolStatus.size()) return MakeError("must be an array of 3 texts");
  std::array<std::string, 3> status;
  for (std::size_t i = 0; i < status.size(); ++i) {
    // An entry that is not a string is looked up as empty text, so it takes the same path as a
    // string and get is not called on the wrong type.
    const std::string text = v[i].is_string() ? v[i].get<std::string>() : "";
    if (std::find(std::begin(kPoolStatuses), std::end(kPoolStatuses), text) == std::end(kPoolStatuses)) {
      return MakeError("must hold \"Alive\", \"Dead\", \"Sick\", \"Disabled\", \"Rejecting\" or \"Unknown\"");
    }
    status[i] = text;
  }
  m.poolStatus = std::move(status);
  return {};
}

// Lists the members a patch may write. A name missing here is refused even if ToJson reports it,
// as with "rebootCount" or "tlsAccepted".
const std::map<std::string, StateSetter, std::less<>>& stateSetters() {
  static const std::map<std::string, StateSetter, std::less<>> kSetters = {
      {"minerType", text(&Machine::minerType)},
      {"model", text(&Machine::model)},
      {"mhs5s", number(&Machine::mhs5s)},
      {"mhs5m", number(&Machine::mhs5m)},
      {"temperature",
       [](Machine& m, const json& v) -> Result<void> {
         // Null clears the reading, which is different from 0: ToJson then reports null.
         if (v.is_null()) m.temperature.reset();
         else if (v.is_number()) m.temperature = v.get<double>();
         else return MakeError("must be a number or null");
         return {};
       }},
      {"uptime",
       [](Machine& m, const json& v) -> Result<void> {
         // Only integers pass, so 12.5 is refused instead of being cut to 12.
         if (v.is_null()) m.uptime.reset();
         else if (v.is_number_integer()) m.uptime = v.get<std::int64_t>();
         else return MakeError("must be an integer or null");
         return {};
       }},
      {"pools", setPools},
      {"poolStatus", setPoolStatus},
      {"workMode", text(&Machine::workMode)},
      {"workMask", text(&Machine::workMask)},
      {"led",
       [](Machine& m, const json& v) -> Result<void> {
         if (!v.is_boolean()) return MakeError("must be true or false");
         m.led = v.get<bool>();
         return {};
       }},
      {"webUser", text(&Machine::webUser)},
      {"webPassword", text(&Machine::webPassword)},
      {"sshPassword", text(&Machine::sshPassword)},
  };
  return kSetters;
}

// The switches that are plain booleans, by their control API name.
const std::map<std::string, bool Faults::*, std::less<>>& booleanFaults() {
  static const std::map<std::string, bool Faults::*, std::less<>> kFaults = {
      {"silent", &Faults::silent},
      {"offline", &Faults::offline},
      {"html", &Faults::html},
      {"cgminerDown", &Faults::cgminerDown},
      {"cgminerNoNul", &Faults::cgminerNoNul},
      {"hugeHttp", &Faults::hugeHttp},
      {"hugeCgminer", &Faults::hugeCgminer},
      {"commandFails", &Faults::commandFails},
      {"poolChangeIgnored", &Faults::poolChangeIgnored},
      {"ignoreSleep", &Faults::ignoreSleep},
      {"loginNoToken", &Faults::loginNoToken},
      {"loginDataText", &Faults::loginDataText},
      {"tempNotObject", &Faults::tempNotObject},
      {"cpuMemFails", &Faults::cpuMemFails},
      {"summaryFails", &Faults::summaryFails},
      {"cgminerArray", &Faults::cgminerArray},
      {"deepJson", &Faults::deepJson},
      {"invalidUtf8", &Faults::invalidUtf8},
      {"hugeNumbers", &Faults::hugeNumbers},
  };
  return kFaults;
}

// The switches that take a whole number within bounds.
struct RangedFault {
  // Both bounds are inclusive: with 200 and 599, the values 200 and 599 pass, and 199 and 600 are
  // refused.
  std::uint32_t Faults::*field;
  std::uint32_t least;
  std::uint32_t most;
};

const std::map<std::string, RangedFault, std::less<>>& rangedFaults() {
  static const std::map<std::string, RangedFault, std::less<>> kFaults = {
      {"slowMs", {&Faults::slowMs, 0, kMaxSlowMs}},
      {"httpStatus", {&Faults::httpStatus, 200, 599}},
      {"poolChangeDelayMs", {&Faults::poolChangeDelayMs, 0, kMaxSlowMs}},
      {"dripMs", {&Faults::dripMs, 0, kMaxDripMs}},
      {"selfWakeSeconds", {&Faults::selfWakeSeconds, 0, kMaxSelfWakeSeconds}},
  };
  return kFaults;
}

// Uses the member names that setPools reads, so this output can be sent back as a "pools" patch.
// Each inner list of name and value pairs becomes a JSON object.
json poolsJson(const std::array<Pool, 3>& pools) {
  json out = json::array();
  for (const Pool& p : pools) out.push_back({{"url", p.url}, {"user", p.user}, {"pwd", p.pwd}});
  return out;
}

json lastRequestJson(const LastRequest& r) {
  return {{"method", r.method},
          {"target", r.target},
          {"contentType", r.contentType},
          {"cookie", r.cookie},
          {"authorization", r.authorization},
          {"body", r.body}};
}

// Paths beyond the first kMaxRecordedKeys are counted together, so a client probing random
// paths cannot grow a machine's records without bound.
const std::string& recordKey(const Machine& machine, const std::string& key) {
  // A known key keeps its own count even when the map is full. After 64 distinct keys, the next
  // new one creates "(other)" as entry 65, and later new keys land there too. The result refers to
  // `key` or to the static text, so `key` must outlive it.
  static const std::string kOther = "(other)";
  return machine.requests.contains(key) || machine.requests.size() < kMaxRecordedKeys ? key : kOther;
}

constexpr std::pair<UpgradeFault, std::string_view> kUpgradeFaults[] = {
    {UpgradeFault::kOk, "ok"},         {UpgradeFault::kBrick, "brick"},   {UpgradeFault::kNoop, "noop"},
    {UpgradeFault::kSlowboot, "slowboot"}, {UpgradeFault::kRefuse, "refuse"}, {UpgradeFault::kNohash, "nohash"},
};

// A value without a row in the table is reported as "ok".
std::string_view upgradeFaultName(UpgradeFault fault) {
  for (const auto& [value, name] : kUpgradeFaults) {
    if (value == fault) return name;
  }
  return "ok";
}

json identityJson(const FirmwareIdentity& identity) {
  return {{"miner", identity.miner}, {"compileTime", identity.compileTime}};
}

}  // namespace

std::string_view FamilyName(Family family) { return family == Family::kr5 ? "kr5" : "krx"; }

// The comparison is on the exact text, so a mask such as "0x00" counts as awake. Patching
// "workMask" is therefore enough to put a machine to sleep or wake it.
bool Sleeping(const Machine& machine) { return machine.workMask == "0x0"; }

double HashRateNow(const Machine& machine, double mhs) { return Sleeping(machine) ? 0 : mhs; }

// The list is in order of issue and drops its oldest entry once it passes kRememberedSessions, so
// the 1025th session ends the first. Using a session does not renew its place.
std::string IssueSession(Machine& machine) {
  std::string session = randomHex(16);
  machine.sessions.push_back(session);
  if (machine.sessions.size() > kRememberedSessions) machine.sessions.pop_front();
  return session;
}

// Empty text is turned away before the search, so it can never match.
bool ValidSession(const Machine& machine, std::string_view session) {
  return !session.empty() &&
         std::find(machine.sessions.begin(), machine.sessions.end(), session) != machine.sessions.end();
}

// A key seen for the first time starts from zero, since operator[] creates the entry.
void Count(Machine& machine, const std::string& key) { ++machine.requests[recordKey(machine, key)]; }

void Record(Machine& machine, const std::string& key, LastRequest request) {
  Count(machine, key);
  // Finds the same key that Count used: either Count has just added it to `requests`, or the map
  // is full and both calls give "(other)". The last request therefore sits beside its count, and
  // each new one replaces the one before.
  machine.lastRequests[recordKey(machine, key)] = std::move(request);
}

// Every name written here is one that ApplyFaultsPatch accepts, so a new fault needs a place in
// both functions or a row in a shared table.
json ToJson(const Faults& faults) {
  json out = {{"bigReply", faults.bigReply},
              {"upgrade", upgradeFaultName(faults.upgrade)},
              {"bigText", faults.bigText},
              {"redirectTo", faults.redirectTo},
              {"dialect", DialectName(faults.dialect)}};
  for (const auto& [name, ranged] : rangedFaults()) out[name] = faults.*(ranged.field);
  for (const auto& [name, field] : booleanFaults()) out[name] = faults.*field;
  return out;
}

json ToJson(const Machine& m) {
  json pending = nullptr;
  if (m.pendingPools) {
    const auto left = m.pendingPools->due - std::chrono::steady_clock::now();
    // Rounds up, so 0.4 ms left shows as 1 and not as already due. A change that is past its time
    // but still pending shows 0 instead of a negative number.
    pending = {{"pools", poolsJson(m.pendingPools->pools)},
               {"dueInMs", std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count())}};
  }
  // Stays null until the machine has a firmware record, so a reader can tell "no upload" from an
  // upload that was not accepted.
  json firmware = nullptr;
  if (m.firmware) {
    firmware = {{"size", m.firmware->size},
                {"sha256", m.firmware->sha256},
                {"fileName", m.firmware->fileName},
                {"keepSettings", m.firmware->keepSettings ? json(*m.firmware->keepSettings) : json(nullptr)},
                {"accepted", m.firmware->accepted},
                {"count", m.firmware->count}};
  }
  json last = json::object();
  for (const auto& [key, request] : m.lastRequests) last[key] = lastRequestJson(request);
  // Optional values are wrapped in json on both branches because the conditional operator needs
  // one common type. The "faults" member comes from the other overload.
  return {
      {"ip", m.address.to_string()},
      {"family", FamilyName(m.family)},
      {"minerType", m.minerType},
      {"model", m.model},
      {"mhs5s", m.mhs5s},
      {"mhs5m", m.mhs5m},
      {"temperature", m.temperature ? json(*m.temperature) : json(nullptr)},
      {"uptime", m.uptime ? json(*m.uptime) : json(nullptr)},
      {"pools", poolsJson(m.pools)},
      {"pendingPools", pending},
      {"poolStatus", m.poolStatus},
      {"workMode", m.workMode},
      {"workMask", m.workMask},
      {"led", m.led},
      {"webUser", m.webUser},
      {"webPassword", m.webPassword},
      {"sshPassword", m.sshPassword},
      {"faults", ToJson(m.faults)},
      {"rebootCount", m.rebootCount},
      {"firmwareIdentity", identityJson(m.identity)},
      {"rebooting", m.rebooting},
      {"firmware", firmware},
      {"requests", m.requests},
      {"lastRequests", last},
      {"tlsAccepted", m.tlsAccepted},
  };
}

// All or nothing: if "led" is valid but "mhs5s" is a text, the copy already has the new led when
// the error returns, and the machine keeps its old one. The machine must not be changed elsewhere
// between the copy and the final assignment, which would overwrite that change.
Result<void> ApplyStatePatch(Machine& machine, const json& patch) {
  if (!patch.is_object()) return MakeError("the body must be a JSON object");
  Machine changed = machine;
  for (const auto& [key, value] : patch.items()) {
    auto setter = stateSetters().find(key);
    if (setter == stateSetters().end()) return MakeError("unknown or read-only member \"" + key + "\"");
    if (auto r = setter->second(changed, value); !r) {
      return MakeError("member \"" + key + "\" " + r.error().text);
    }
  }
  machine = std::move(changed);
  return {};
}

// Works on a copy like ApplyStatePatch, and switches the patch does not name keep their setting.
// The name is tried against the ranged table first, then the special cases, then the booleans.
Result<void> ApplyFaultsPatch(Faults& faults, const json& patch) {
  if (!patch.is_object()) return MakeError("the body must be a JSON object");
  Faults changed = faults;
  for (const auto& [key, value] : patch.items()) {
    if (auto ranged = rangedFaults().find(key); ranged != rangedFaults().end()) {
      const RangedFault& r = ranged->second;
      // Negative numbers and fractions fail the unsigned test. The range is checked at 64 bits
      // before narrowing, so 4294967297 is refused instead of wrapping to 1.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() < r.least || value.get<std::uint64_t>() > r.most) {
        return typeError(key, "an integer from " + std::to_string(r.least) + " to " + std::to_string(r.most));
      }
      changed.*(r.field) = value.get<std::uint32_t>();
    } else if (key == "bigReply" || key == "bigText") {
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > kMaxBigReply) {
        return typeError(key, "an integer from 0 to " + std::to_string(kMaxBigReply));
      }
      (key == "bigReply" ? changed.bigReply : changed.bigText) = value.get<std::uint64_t>();
    } else if (key == "redirectTo") {
      // It becomes a Location header: no control characters.
      if (!value.is_string() || std::any_of(value.get_ref<const std::string&>().begin(),
                                            value.get_ref<const std::string&>().end(),
                                            [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        return typeError(key, "a URL (text without control characters), or \"\" for off");
      }
      // The check compares unsigned bytes, so UTF-8 bytes from 0x80 up are not mistaken for
      // negative values below 0x20.
      changed.redirectTo = value.get<std::string>();
    } else if (key == "upgrade") {
      // The type test comes before get, which would throw on a value that is not a string. Such a
      // value matches no row and gets the same error as an unknown name.
      const auto* known = std::find_if(std::begin(kUpgradeFaults), std::end(kUpgradeFaults),
                                       [&](const auto& f) { return value.is_string() && f.second == value.get<std::string>(); });
      if (known == std::end(kUpgradeFaults)) {
        return typeError(key, "one of ok, brick, noop, slowboot, refuse, nohash");
      }
      changed.upgrade = known->first;
    } else if (key == "dialect") {
      // A value that is not a string becomes an empty optional, so it shares the error for an
      // unknown name.
      const auto dialect = value.is_string() ? DialectNamed(value.get<std::string>()) : std::nullopt;
      if (!dialect) {
        // The list is built from DialectNames, so the message follows the known dialects without
        // being edited here.
        std::string names;
        for (const std::string_view name : DialectNames()) names += (names.empty() ? "" : ", ") + std::string(name);
        return typeError(key, "one of " + names);
      }
      changed.dialect = *dialect;
    } else if (auto field = booleanFaults().find(key); field != booleanFaults().end()) {
      if (!value.is_boolean()) return typeError(key, "true or false");
      changed.*(field->second) = value.get<bool>();
    } else {
      return MakeError("unknown fault \"" + key + "\"");
    }
  }
  // Reached only when every member was accepted; each error above returns with `faults` untouched.
  faults = changed;
  return {};
}

}  // namespace kestrium::farmsim

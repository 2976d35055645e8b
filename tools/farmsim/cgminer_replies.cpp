// SPDX-License-Identifier: Apache-2.0
#include "cgminer_replies.h"

#include "boards.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace kestrium::farmsim {

namespace {

using nlohmann::ordered_json;

// Builds cgminer API replies from one machine's state and does the text handling a listener needs
// around them. JsonObjectEnd tells when a request is complete, CgminerCommand takes the command
// out of it, and CgminerReply looks that command up in a table of builder functions. Each builder
// reads the machine without changing it and returns the whole reply with its STATUS section. The
// counters are not stored: they are worked out from hash rate and uptime on each call through
// shared helpers, so "stats", "summary" and "pools" agree for the same state.
constexpr std::string_view kDescription = "cgminer 4.11.1";

// STATUS is an array holding one object. `kind` goes through std::string because the JSON library
// would write a bare char as a number, 83 for 'S'.
ordered_json status(char kind, int code, std::string_view message, std::time_t now) {
  return ordered_json::array({{{"STATUS", std::string(1, kind)},
                               {"When", now},
                               {"Code", code},
                               {"Msg", message},
                               {"Description", kDescription}}});
}

// An unset uptime counts as zero, which brings the counters derived from it to zero too; divisions
// by it or by the share count need a guard.
std::int64_t elapsed(const Machine& m) { return m.uptime.value_or(0); }

// Shares found over the uptime, roughly what such a hash rate finds. Bounded so that the counters
// derived from it (up to 65,536 times as large) stay within 64 bits whatever a test sets.
std::int64_t shares(const Machine& m) {
  // 1e12 times 65,536 is about 6.6e16, well below the 64-bit limit of about 9.2e18.
  constexpr double kMostShares = 1e12;
  // One share a minute for each 1e6 MH/s: at 50,000,000 MH/s an uptime of 3,600 seconds gives 50 *
  // 3600 / 60 = 3,000 shares.
  const double found = HashRateNow(m, m.mhs5m) / 1e6 * static_cast<double>(elapsed(m)) / 60;
  // The clamp has to come before the cast, since converting a double that does not fit the integer
  // type is undefined.
  return static_cast<std::int64_t>(std::clamp(found, 0.0, kMostShares));
}

// Whole division: 1,999 shares give 0 errors and 3,000 give 1. "stats" splits this same total over
// the chains, so its chain_hw values add up to the figure in "summary".
std::int64_t hardwareErrors(const Machine& m) { return shares(m) / 2000; }

// The STATS array holds two objects, the miner's identity and then `chain` with the readings.
// ordered_json keeps insertion order, so the numbered keys added below follow the fixed ones.
ordered_json stats(const Machine& m, std::time_t now) {
  ordered_json chain = {{"STATS", 0},
                        {"ID", m.family == Family::kr5 ? "KR50" : "KRX0"},
                        {"Elapsed", elapsed(m)},
                        {"Calls", 0},
                        {"Wait", 0.0},
                        {"Max", 0.0},
                        {"Min", 99999999.0},
                        {"GHS 5s", HashRateNow(m, m.mhs5s) / 1000},
                        {"GHS av", HashRateNow(m, m.mhs5m) / 1000},
                        {"miner_count", kChains},
                        {"fan_num", kFans}};
  const auto fans = FanSpeeds(m);
  for (std::size_t f = 0; f < kFans; ++f) chain["fan" + std::to_string(f + 1)] = fans[f];
  const auto boards = Boards(m, hardwareErrors(m));
  // Writes one reading for all chains before the next reading starts: temp1, temp2, temp3, then
  // temp_chip1 and so on. Keys count from 1 while `boards` counts from 0.
  const auto eachChain = [&](std::string_view name, auto value) {
    for (std::size_t c = 0; c < kChains; ++c) chain[std::string(name) + std::to_string(c + 1)] = value(boards[c]);
  };
  eachChain("temp", [](const Board& b) { return b.temperature; });
  eachChain("temp_chip", [](const Board& b) { return b.chipTemperature; });
  eachChain("chain_acn", [](const Board& b) { return b.chips; });
  eachChain("chain_rate", [](const Board& b) { return b.ghs5s; });
  eachChain("chain_hw", [](const Board& b) { return b.hardwareErrors; });
  return {{"STATUS", status('S', 70, "CGMiner stats", now)},
          {"STATS", ordered_json::array({{{"CGMiner", "4.11.1"},
                                          {"Miner", m.identity.miner},
                                          {"CompileTime", m.identity.compileTime},
                                          {"Type", m.minerType}},
                                         chain})},
          {"id", 1}};
}

ordered_json summary(const Machine& m, std::time_t now) {
  const double mhs5s = HashRateNow(m, m.mhs5s);
  const double mhs5m = HashRateNow(m, m.mhs5m);
  const std::int64_t accepted = shares(m);
  // Whole division again: 3,000 accepted give 6 rejected, reported below as 0.2 percent, and fewer
  // than 500 give none.
  const std::int64_t rejected = accepted / 500;
  return {{"STATUS", status('S', 11, "Summary", now)},
          {"SUMMARY",
           ordered_json::array({{{"Elapsed", elapsed(m)},
                                 {"MHS av", mhs5m},
                                 {"MHS 5s", mhs5s},
                                 {"MHS 1m", (mhs5s + mhs5m) / 2},
                                 {"MHS 5m", mhs5m},
                                 {"MHS 15m", mhs5m},
                                 {"Found Blocks", 0},
                                 {"Getworks", elapsed(m) / 30},
                                 {"Accepted", accepted},
                                 {"Rejected", rejected},
                                 {"Hardware Errors", hardwareErrors(m)},
                                 {"Utility", elapsed(m) > 0 ? 60.0 * accepted / elapsed(m) : 0.0},
                                 {"Discarded", elapsed(m) / 10},
                                 {"Stale", 0},
                                 {"Get Failures", 0},
                                 {"Local Work", elapsed(m) * 40},
                                 {"Remote Failures", 0},
                                 {"Network Blocks", elapsed(m) / 600},
                                 {"Total MH", std::round(mhs5m * static_cast<double>(elapsed(m)))},
                                 {"Work Utility", mhs5m / 71582.788},
                                 {"Difficulty Accepted", accepted * 65536.0},
                                 {"Difficulty Rejected", rejected * 65536.0},
                                 {"Difficulty Stale", 0.0},
                                 {"Best Share", accepted * 1024},
                                 {"Device Hardware%", 0.0001},
                                 {"Device Rejected%", accepted > 0 ? 100.0 * rejected / accepted : 0.0},
                                 {"Pool Rejected%", accepted > 0 ? 100.0 * rejected / accepted : 0.0},
                                 {"Pool Stale%", 0.0},
                                 {"Last getwork", now}}})},
          {"id", 1}};
}

ordered_json pools(const Machine& m, std::time_t now) {
  // Starting from an array rather than a default value makes a machine without pools report []
  // instead of null.
  ordered_json list = ordered_json::array();
  // The machine hashes for the first pool that is alive, and for none when all are down.
  const auto alive = std::find(m.poolStatus.begin(), m.poolStatus.end(), kPoolAlive);
  // With no pool alive this is poolStatus.size(), an index no pool has as long as both lists are
  // equally long. The loop relies on that pairing too, reading poolStatus[i] for each pool.
  const auto activePool = static_cast<std::size_t>(alive - m.poolStatus.begin());
  for (std::size_t i = 0; i < m.pools.size(); ++i) {
    const Pool& p = m.pools[i];
    const bool active = i == activePool;
    // The active pool gets all the shares, the same number "summary" reports as accepted; the
    // others show zero.
    const std::int64_t accepted = active ? shares(m) : 0;
    // The stratum URL is the pool URL without its scheme: with "://" found at index 3, the rest
    // starts at index 6.
    const std::size_t scheme = p.url.find("://");
    list.push_back({{"POOL", i},
                    {"URL", p.url},
                    {"Status", m.poolStatus[i]},
                    {"Priority", i},
                    {"Quota", 1},
                    {"Long Poll", "N"},
                    {"Getworks", active ? elapsed(m) / 30 : 0},
                    {"Accepted", accepted},
                    {"Rejected", accepted / 500},
                    {"Works", accepted * 4},
                    {"Discarded", 0},
                    {"Stale", 0},
                    {"Get Failures", 0},
                    {"Remote Failures", 0},
                    {"User", p.user},
                    {"Last Share Time", active ? now - 2 : 0},
                    {"Diff1 Shares", accepted * 65536},
                    {"Proxy Type", ""},
                    {"Proxy", ""},
                    {"Difficulty Accepted", accepted * 65536.0},
                    {"Difficulty Rejected", (accepted / 500) * 65536.0},
                    {"Difficulty Stale", 0.0},
                    {"Last Share Difficulty", active ? 65536.0 : 0.0},
                    {"Has Stratum", true},
                    {"Stratum Active", active},
                    {"Stratum URL", scheme == std::string::npos ? p.url : p.url.substr(scheme + 3)},
                    {"Has GBT", false},
                    {"Best Share", accepted * 1024},
                    {"Pool Rejected%", 0.2},
                    {"Pool Stale%", 0.0}});
  }
  return {{"STATUS", status('S', 7, std::to_string(m.pools.size()) + " Pool(s)", now)},
          {"POOLS", list},
          {"id", 1}};
}

ordered_json devdetails(const Machine& m, std::time_t now) {
  ordered_json list = ordered_json::array();
  // One entry per chain, numbered from 0 here, so ID 0 is the chain whose readings "stats" gives
  // as temp1 and chain_rate1.
  for (std::size_t c = 0; c < kChains; ++c) {
    list.push_back({{"DEVDETAILS", c},
                    {"Name", m.family == Family::kr5 ? "KR5" : "KRX"},
                    {"ID", c},
                    {"Driver", m.family == Family::kr5 ? "kr5" : "krx"},
                    {"Kernel", ""},
                    {"Model", m.model},
                    {"Device Path", ""}});
  }
  return {{"STATUS", status('S', 69, "Device Details", now)}, {"DEVDETAILS", list}, {"id", 1}};
}

ordered_json version(const Machine& m, std::time_t now) {
  return {{"STATUS", status('S', 22, "CGMiner versions", now)},
          {"VERSION", ordered_json::array({{{"CGMiner", "4.11.1"},
                                            {"API", "3.7"},
                                            {"Miner", m.identity.miner},
                                            {"CompileTime", m.identity.compileTime},
                                            {"Type", m.minerType}}})},
          {"id", 1}};
}

using Builder = std::function<ordered_json(const Machine&, std::time_t)>;

// The table is built on the first call and shared afterwards, so iterators from separate calls
// belong to the same map and can be compared. std::less<> lets find take a string_view without
// making a string. A new command needs its entry here.
const std::map<std::string, Builder, std::less<>>& builders() {
  static const std::map<std::string, Builder, std::less<>> kBuilders = {
      {"stats", stats}, {"summary", summary}, {"pools", pools}, {"devdetails", devdetails}, {"version", version}};
  return kBuilders;
}

}  // namespace

// The match is exact and case-sensitive. The empty string CgminerCommand returns for an unusable
// request has no entry either, so it ends in the same "Invalid command" reply.
ordered_json CgminerReply(const Machine& machine, std::string_view command, std::time_t now) {
  auto builder = builders().find(command);
  if (builder == builders().end()) {
    return {{"STATUS", status('E', 14, "Invalid command", now)}, {"id", 1}};
  }
  return builder->second(machine, now);
}

std::string CgminerCommand(std::string_view request) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so fails the first check below.
  const auto parsed = nlohmann::json::parse(request, nullptr, false);
  // The order matters: reading a missing key of a const object is undefined, so contains has to
  // run before the lookup. A command that is not a string, such as 5, also gives "".
  if (!parsed.is_object() || !parsed.contains("command") || !parsed["command"].is_string()) return "";
  return parsed["command"].get<std::string>();
}

// Counts brackets without checking the JSON, and treats braces and square brackets alike. Nothing
// is kept between calls, so a caller with more bytes passes the whole text again. In {"a":"}"} the
// brace at index 6 lies inside a string and is skipped, and the result is 9, one past the last
// brace.
std::optional<std::size_t> JsonObjectEnd(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket with nothing open takes depth to -1 and also ends the text, so a reader
      // stops waiting and the parse then rejects it.
      if (--depth <= 0) return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace kestrium::farmsim

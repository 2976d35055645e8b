// SPDX-License-Identifier: Apache-2.0
#include "service/rollout/plan.h"

#include <set>

namespace kestrium::service {
namespace {

using common::MakeError;
using nlohmann::json;

// Reads one whole number of the plan. Absent and null both give `fallback`, which is not checked
// against `least`. Negative numbers, fractions and texts are refused, and so is 2.0, because
// nlohmann keeps it as a floating-point number.
common::Result<std::size_t> count(const json& plan, const char* name, std::size_t fallback, std::size_t least) {
  const auto it = plan.find(name);
  if (it == plan.end() || it->is_null()) return fallback;
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() < least) {
    return MakeError(common::ErrorCode::kBadRequest,
                     std::string("plan.") + name + " must be a whole number of at least " + std::to_string(least));
  }
  return static_cast<std::size_t>(it->get<std::uint64_t>());
}

// An absent or null member becomes an empty text, so the caller cannot tell it from one given as
// "". Any other type is an error.
common::Result<std::string> text(const json& request, const char* name) {
  const auto it = request.find(name);
  if (it == request.end() || it->is_null()) return std::string();
  if (!it->is_string()) return MakeError(common::ErrorCode::kBadRequest, std::string(name) + " must be a text");
  return it->get<std::string>();
}

// The member `name` of the first element of `reply[list]` as text; empty when absent.
std::string firstMember(const json& reply, const char* list, const char* name) {
  if (!reply.is_object()) return "";
  const auto items = reply.find(list);
  if (items == reply.end() || !items->is_array()) return "";
  // Elements that are not objects or lack the member are passed over, so
  // [{"STATS":0},{"Miner":"a"}] gives "a". The first element that has the member decides, even
  // when its value is an empty text.
  for (const json& item : *items) {
    if (!item.is_object()) continue;
    const auto value = item.find(name);
    if (value == item.end()) continue;
    return value->is_string() ? value->get<std::string>() : value->dump();
  }
  return "";
}

}  // namespace

// Checks the request from top to bottom and returns the first error found. A request is handed
// back only when all of its members passed.
common::Result<RolloutRequest> ParseRolloutRequest(const json& request) {
  if (!request.is_object()) return MakeError(common::ErrorCode::kBadRequest, "the request must be an object");
  RolloutRequest r;
  const auto firmware = request.find("firmware");
  // The id may come as a number or as a text: 7 and "7" name the same image, since the store's ids
  // are decimal texts.
  if (firmware != request.end() && firmware->is_number_unsigned()) {
    r.firmware = std::to_string(firmware->get<std::uint64_t>());
  } else if (firmware != request.end() && firmware->is_string()) {
    r.firmware = firmware->get<std::string>();
  } else {
    return MakeError(common::ErrorCode::kBadRequest, "firmware must name an uploaded image");
  }
  const auto ips = request.find("ips");
  if (ips == request.end() || !ips->is_array() || ips->empty()) {
    return MakeError(common::ErrorCode::kBadRequest, "ips must list at least one address");
  }
  std::set<std::string> seen;
  for (const json& ip : *ips) {
    if (!ip.is_string()) return MakeError(common::ErrorCode::kBadRequest, "ips must hold address texts");
    // The set only tells whether an address was seen before; the vector keeps the order given,
    // which decides who is in the pilot. ["b","a","b"] becomes b, a. Addresses are compared as
    // texts, so two spellings of one address stay two entries.
    if (seen.insert(ip.get<std::string>()).second) r.ips.push_back(ip.get<std::string>());
  }
  if (const auto keep = request.find("keepSettings"); keep != request.end()) {
    // Unlike the plan's members, a null here is refused, not taken as absent.
    if (!keep->is_boolean()) return MakeError(common::ErrorCode::kBadRequest, "keepSettings must be true or false");
    r.keepSettings = keep->get<bool>() ? "true" : "false";
  }
  // An absent plan becomes an empty object, so that every count below falls back to its default. A
  // plan given as null stays null and is refused on the next line.
  const json plan = request.value("plan", json::object());
  if (!plan.is_object()) return MakeError(common::ErrorCode::kBadRequest, "plan must be an object");
  RolloutPlan& p = r.plan;
  // The defaults come from the RolloutPlan just constructed, so plan.h is the one place to change
  // them. `batch` needs at least 1 because CutIntoWaves would never get to the end of the list
  // with batches of nothing.
  auto pilot = count(plan, "pilot", p.pilot, 0);
  auto batch = count(plan, "batch", p.batch, 1);
  auto maxOffline = count(plan, "maxOffline", p.maxOffline, 1);
  auto pause = count(plan, "pauseSeconds", p.pauseSeconds.count(), 0);
  auto comeBack = count(plan, "comeBackSeconds", p.comeBackSeconds.count(), 1);
  auto failures = count(plan, "stopAfterFailures", p.stopAfterFailures, 0);
  auto percent = count(plan, "stopPercent", p.stopPercent, 0);
  // All results must be checked before any is dereferenced below. With several wrong members, the
  // first in this list is the one reported.
  for (const auto* value : {&pilot, &batch, &maxOffline, &pause, &comeBack, &failures, &percent}) {
    if (!*value) return value->error();
  }
  if (*percent > 100) return MakeError(common::ErrorCode::kBadRequest, "plan.stopPercent must be at most 100");
  p.pilot = *pilot;
  p.batch = *batch;
  p.maxOffline = *maxOffline;
  p.pauseSeconds = std::chrono::seconds(*pause);
  p.comeBackSeconds = std::chrono::seconds(*comeBack);
  p.stopAfterFailures = *failures;
  p.stopPercent = static_cast<unsigned>(*percent);
  if (const auto autoContinue = plan.find("autoContinue"); autoContinue != plan.end() && !autoContinue->is_null()) {
    if (!autoContinue->is_boolean()) {
      return MakeError(common::ErrorCode::kBadRequest, "plan.autoContinue must be true or false");
    }
    p.autoContinue = autoContinue->get<bool>();
  }
  auto expect = text(request, "expectIdentity");
  auto username = text(request, "username");
  auto password = text(request, "password");
  for (const auto* value : {&expect, &username, &password}) {
    if (!*value) return value->error();
  }
  // An empty text leaves the expectation unset, and IdentityFailure then asks only for a change of
  // firmware.
  if (!expect->empty()) r.expectIdentity = *expect;
  r.username = std::move(*username);
  r.password = std::move(*password);
  return r;
}

// Sixty addresses with a pilot of 5 and batches of 25 give waves of 5, 25, 25 and 5. When the
// pilot is 0 the first wave is already a batch, so callers must look at `plan.pilot` to know what
// wave 0 is.
std::vector<std::vector<std::string>> CutIntoWaves(const std::vector<std::string>& ips, const RolloutPlan& plan) {
  std::vector<std::vector<std::string>> waves;
  std::size_t next = 0;
  const auto take = [&](std::size_t n) {
    // The end is held to the list's size: a pilot of 5 with three addresses is one wave of three,
    // and no batch follows.
    const std::size_t end = std::min(ips.size(), next + n);
    waves.emplace_back(ips.begin() + static_cast<std::ptrdiff_t>(next), ips.begin() + static_cast<std::ptrdiff_t>(end));
    next = end;
  };
  if (plan.pilot > 0) take(plan.pilot);
  while (next < ips.size()) take(plan.batch);
  return waves;
}

// Either limit alone is enough, and reaching it counts, not only passing it.
bool FailuresStop(const RolloutPlan& plan, std::size_t failedInAll, std::size_t failedInWave, std::size_t waveSize) {
  if (plan.stopAfterFailures > 0 && failedInAll >= plan.stopAfterFailures) return true;
  // Multiplying instead of dividing avoids rounding. With 20 percent of a wave of 25, four
  // failures give 400 against 500 and go on; the fifth gives 500 and stops. `waveSize` is the
  // whole wave, including machines not yet started.
  return plan.stopPercent > 0 && waveSize > 0 && failedInWave * 100 >= plan.stopPercent * waveSize;
}

// The blank is put in only between two parts that are there, so one part alone compares equal to
// an expected text without stray blanks.
std::string FirmwareIdentity::Text() const {
  if (compileTime.empty()) return miner;
  if (miner.empty()) return compileTime;
  return miner + " " + compileTime;
}

// Each part falls back to the stats reply on its own, so the miner may come from one reply and the
// compile time from the other. A null reply is not an object and simply leaves its parts empty.
FirmwareIdentity IdentityOf(const json& version, const json& stats) {
  FirmwareIdentity id;
  id.miner = firstMember(version, "VERSION", "Miner");
  if (id.miner.empty()) id.miner = firstMember(stats, "STATS", "Miner");
  id.compileTime = firstMember(version, "VERSION", "CompileTime");
  if (id.compileTime.empty()) id.compileTime = firstMember(stats, "STATS", "CompileTime");
  return id;
}

std::optional<std::string> IdentityFailure(const FirmwareIdentity& before, const FirmwareIdentity& after,
                                           const std::optional<std::string>& expected) {
  if (expected) {
    // The match is tested before the comparison with `before`, so a machine that already ran the
    // expected firmware passes although nothing changed.
    if (*expected == after.Text() || (!after.miner.empty() && *expected == after.miner)) return std::nullopt;
    if (after == before) return "came back on the same firmware";
    return "came back on firmware \"" + after.Text() + "\", not \"" + *expected + "\"";
  }
  // Two identities with nothing in them are equal too: a machine that shows neither member before
  // and after counts as not updated.
  if (after == before) return "came back on the same firmware";
  return std::nullopt;
}

}  // namespace kestrium::service

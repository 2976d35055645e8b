// SPDX-License-Identifier: Apache-2.0
#include "service/base/device_reply.h"

#include "common/json_repair.h"
#include "common/json_text.h"
#include "service/base/json_threads.h"
#include "service/base/limits.h"

namespace kestrium::service {
namespace {

using common::Result;
using nlohmann::json;

// A reply whose decoded form would hold more values than a machine ever sends fails before it is
// decoded: a few hundred kilobytes of "[0,0,0,..." would otherwise take tens of megabytes.
template <class Decode>
Result<json> bounded(std::string_view text, Decode decodeText) {
  if (common::JsonValuesAtMost(text) > kReplyValueLimit) {
    return common::MakeError(common::ErrorCode::kTooLarge, "json: the reply holds more than " + std::to_string(kReplyValueLimit) + " values");
  }
  return decodeText(text);
}

template <class Decode>
boost::asio::awaitable<Result<json>> decodeHere(std::string text, Decode decodeText) {
  co_return decodeText(text);
}

template <class Decode>
boost::asio::awaitable<Result<json>> decode(transport::BlockingPool& jsonThreads, std::string text, Decode decodeText) {
  if (text.size() <= kInlineDecodeLimit) return decodeHere(std::move(text), decodeText);
  return OnJsonThread(jsonThreads, [text = std::move(text), decodeText] { return decodeText(text); });
}

// A cgminer reply: strict first, so that a clean reply costs nothing more; then, only when the
// text is not JSON, once more with every repair that changes it. The bounds hold for both texts.
Result<json> decodeCgminer(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    // White space never parses: the parser's own words say why.
    return common::MakeError(common::ErrorCode::kEmptyReply, common::ParseJsonObject(text).error().text);
  }
  auto strict = bounded(text, common::ParseJsonObject);
  if (strict || strict.error().code != common::ErrorCode::kUndecodable) return strict;
  const common::RepairedJson repaired = common::RepairJson(text);
  if (repaired.applied.empty()) return strict;
  auto again = bounded(repaired.text, common::ParseJsonObject);
  if (again) return again;
  std::string names;
  for (const std::string_view name : repaired.applied) names += (names.empty() ? "" : ", ") + std::string(name);
  return common::MakeError(again.error().code, again.error().text + " (after the repairs: " + names + ")");
}

}  // namespace

Result<json> DecodeReplyObject(std::string_view body) {
  constexpr std::string_view kWhiteSpace = " \t\r\n";
  const auto first = body.find_first_not_of(kWhiteSpace);
  if (first != std::string_view::npos && body.substr(first, body.find_last_not_of(kWhiteSpace) + 1 - first) == "null") {
    return Result<json>(boost::system::in_place_value, json::object());
  }
  return common::ParseJsonObject(body);
}

boost::asio::awaitable<Result<json>> DecodeReply(transport::BlockingPool& jsonThreads, std::string body) {
  return decode(jsonThreads, std::move(body), [](std::string_view text) { return bounded(text, DecodeReplyObject); });
}

boost::asio::awaitable<Result<json>> DecodeCgminerReply(transport::BlockingPool& jsonThreads, std::string reply) {
  return decode(jsonThreads, std::move(reply), decodeCgminer);
}

}  // namespace kestrium::service

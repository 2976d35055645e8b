#include "service/base/device_reply.h"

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
    return common::MakeError("json: the reply holds more than " + std::to_string(kReplyValueLimit) + " values");
  }
  return decodeText(text);
}

template <class Decode>
boost::asio::awaitable<Result<json>> decodeHere(std::string text, Decode decodeText) {
  co_return bounded(text, decodeText);
}

template <class Decode>
boost::asio::awaitable<Result<json>> decode(transport::BlockingPool& jsonThreads, std::string text, Decode decodeText) {
  if (text.size() <= kInlineDecodeLimit) return decodeHere(std::move(text), decodeText);
  return OnJsonThread(jsonThreads, [text = std::move(text), decodeText] { return bounded(text, decodeText); });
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
  return decode(jsonThreads, std::move(body), [](std::string_view text) { return DecodeReplyObject(text); });
}

boost::asio::awaitable<Result<json>> DecodeCgminerReply(transport::BlockingPool& jsonThreads, std::string reply) {
  return decode(jsonThreads, std::move(reply), [](std::string_view text) { return common::ParseJsonObject(text); });
}

}  // namespace kestrium::service

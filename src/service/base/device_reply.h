// SPDX-License-Identifier: Apache-2.0
// Reading a machine's reply (a web reply body or a cgminer reply) as a JSON object.
//
// A reply holding more than kReplyValueLimit values fails to decode, as one that is not JSON does.
// Small replies are decoded at once on the caller's thread; larger ones (beyond
// kInlineDecodeLimit) on the JSON threads, so that a big reply never holds the network thread,
// and a group of machines sending big replies never has more than kJsonThreads of them being
// decoded, each with its memory, at the same moment.
#pragma once

#include "common/result.h"
#include "transport/blocking_pool.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kestrium::service {

// The body as a JSON object: the literal null reads as {}; anything else that is not one JSON
// object (an HTML page, an empty or cut-off body, an array) gives the decoder's error.
common::Result<nlohmann::json> DecodeReplyObject(std::string_view body);

// DecodeReplyObject, on `jsonThreads` when the body is large.
boost::asio::awaitable<common::Result<nlohmann::json>> DecodeReply(transport::BlockingPool& jsonThreads,
                                                                   std::string body);

// A cgminer reply as one JSON object, on `jsonThreads` when it is large. A text that does
// not parse is tried once more with the repairs of common/json_repair.h; when that fails too the
// error names the repairs made. Codes: kEmptyReply for nothing but white space, kTooLarge past a
// bound (before or after the repairs), kUndecodable otherwise.
boost::asio::awaitable<common::Result<nlohmann::json>> DecodeCgminerReply(transport::BlockingPool& jsonThreads,
                                                                          std::string reply);

}  // namespace kestrium::service

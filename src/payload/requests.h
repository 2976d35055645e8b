// SPDX-License-Identifier: Apache-2.0
// Request records decoded from request bodies and WebSocket messages.
//
// Decoding is strict about types and lenient about presence: an absent or null member keeps its
// empty value, unknown members are ignored, and a member of the wrong JSON type (an integer field
// given 1.5 or "1") fails the whole decode with a text naming the member.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrium::payload {

using common::Result;

struct IPsRequest {
  std::vector<std::string> Ips;  // "ips"
};

struct IPType {
  std::string Ip;    // "ip"
  std::string Type;  // "type": "kr5" or "krx"
};

struct WSCIDRScanRequest {
  std::string Host;                  // "host"
  std::vector<std::string> IpFirst;  // "ipFirst"
  bool Fast = false;                 // "fast": the fast scan
};

struct WSRangeScanRequest {
  std::int64_t Ip1 = 0, Ip2 = 0, Ip3 = 0, Ip4 = 0, Ip5 = 0, Ip6 = 0;  // "ip1" ... "ip6"
  std::vector<std::string> IpFirst;                                  // "ipFirst"
  bool Fast = false;                                                 // "fast": the fast scan
};

struct ChangePoolsRequest {
  std::string Username, Password, Type, Ip;
  std::string Pool1user, Pool2user, Pool3user;
  std::string Pool1url, Pool2url, Pool3url;
  std::string Pool1pwd, Pool2pwd, Pool3pwd;
  bool IpSuffix = false;
};

Result<IPsRequest> DecodeIPsRequest(const nlohmann::json& value);
// The locate and stop-locate message: a JSON array of IPType records.
Result<std::vector<IPType>> DecodeIPTypes(const nlohmann::json& value);
Result<WSCIDRScanRequest> DecodeWSCIDRScanRequest(const nlohmann::json& value);
Result<WSRangeScanRequest> DecodeWSRangeScanRequest(const nlohmann::json& value);
Result<ChangePoolsRequest> DecodeChangePoolsRequest(const nlohmann::json& value);

}  // namespace kestrium::payload

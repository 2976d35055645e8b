// SPDX-License-Identifier: Apache-2.0
// The IP report datagram: any bytes leave either the previous report or a new JSON object that
// carries the time of receipt; the kept list holds one entry per accepted report, with its
// sender; everything encodes.
#include "common/json_text.h"
#include "service/system_info/ip_report_listener.h"
#include "fuzz_check.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr long long kReceivedAt = 1700000000;
  kestrium::service::IPReportListener listener;
  const auto source = boost::asio::ip::make_address("127.1.0.9");
  listener.handleClient(std::span<const char>(reinterpret_cast<const char*>(data), size), source, kReceivedAt);
  const auto report = listener.ReceivedData();
  const nlohmann::json kept = listener.ReceivedReports();
  FUZZ_CHECK(kept.size() == (report ? 1u : 0u));
  if (!report) return 0;
  FUZZ_CHECK(kept[0].at("source") == "127.1.0.9");
  FUZZ_CHECK(kept[0].at("time") == kReceivedAt);
  (void)kestrium::common::Dump(kept);
  FUZZ_CHECK(report->is_object());
  FUZZ_CHECK(report->at("time") == kReceivedAt);
  (void)kestrium::common::Dump(*report);
  (void)kestrium::common::MemberText(*report, "ip");
  (void)kestrium::common::MemberText(*report, "mac");
  return 0;
}

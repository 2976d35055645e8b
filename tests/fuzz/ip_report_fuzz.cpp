// The IP report datagram: any bytes leave either the previous report or a new JSON object that
// carries the time of receipt, and the report always encodes.
#include "common/json_text.h"
#include "controller/ipReport/ip_report.h"
#include "fuzz_check.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr long long kReceivedAt = 1700000000;
  kestrium::controller::IPReportListener listener;
  listener.handleClient(std::span<const char>(reinterpret_cast<const char*>(data), size), kReceivedAt);
  const auto report = listener.ReceivedData();
  if (!report) return 0;
  FUZZ_CHECK(report->is_object());
  FUZZ_CHECK(report->at("time") == kReceivedAt);
  (void)kestrium::common::Dump(*report);
  (void)kestrium::common::MemberText(*report, "ip");
  (void)kestrium::common::MemberText(*report, "mac");
  return 0;
}

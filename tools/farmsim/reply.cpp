// SPDX-License-Identifier: Apache-2.0
#include "reply.h"


namespace kestrium::farmsim {

namespace {

constexpr std::string_view kMaintenancePage =
    "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>"
    "<body><h1>Service temporarily unavailable</h1></body></html>\n";

}  // namespace

Response JsonReply(const nlohmann::ordered_json& body, unsigned status) {
  Response reply;
  reply.status = status;
  // Invalid UTF-8 in a string becomes the replacement character; the default handler would throw
  // instead.
  reply.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return reply;
}

Response HtmlReply(std::string html, unsigned status) {
  Response reply;
  reply.status = status;
  reply.contentType = "text/html; charset=UTF-8";
  reply.body = std::move(html);
  return reply;
}

Response RedirectReply(std::string location) {
  Response reply = HtmlReply("", 302);
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// The body faults exclude each other: a redirect wins over HTML, and HTML over a bent shape. The
// HTML page must keep its plain shape, since shaping expects a JSON object.
Response WithWebFaults(const Faults& faults, Response reply, bool json) {
  if (!faults.redirectTo.empty()) {
    // 307 keeps the method and the body: a login is posted again wherever it points.
    reply.status = 307;
    reply.contentType = "text/html; charset=UTF-8";
    // Assigning the list also drops headers the site had set.
    reply.headers = {{"Location", faults.redirectTo}};
    reply.body.clear();
  } else if (json && faults.html) {
    reply.contentType = "text/html; charset=UTF-8";
    reply.body = kMaintenancePage;
  } else if (json) {
    reply.shape = WebShape(faults);
  }
  // Only a 200 gives way to the fault's status, so the redirect's 307 and any error the site chose
  // stay as they are.
  if (reply.status == 200) reply.status = faults.httpStatus;
  reply.delay = std::chrono::milliseconds(faults.slowMs);
  reply.drip = std::chrono::milliseconds(faults.dripMs);
  return reply;
}

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
#include "krx_site.h"

#include "multipart.h"
#include "pool_change.h"
#include "reply.h"
#include "text.h"

#include <functional>
#include <map>

namespace kestrium::farmsim {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kKrxLoginPath = "/index.php/app/login";
constexpr std::string_view kDashboardPath = "/index.php/app/dashboard";
constexpr std::string_view kSettingsPath = "/index.php/app/settings";
constexpr std::string_view kSessionCookie = "ci_session";

// Works one character at a time, so the ampersand of an inserted entity is not escaped again:
// "a&b" becomes "a&amp;b" in a single pass.
std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Inserts all three arguments as they are, so callers must escape machine values before passing
// them in.
std::string page(std::string_view htmlClass, std::string_view title, std::string_view content) {
  return "<!DOCTYPE html>\n<html class=\"" + std::string(htmlClass) + "\">\n<head><title>" +
         std::string(title) + "</title></head>\n<body>\n" + std::string(content) + "\n</body>\n</html>\n";
}

Response loginPage(std::string_view notice) {
  return HtmlReply(page("login", "Login",
                        std::string(notice) +
                            "<form method=\"post\" action=\"/index.php/app/login\">"
                            "<input type=\"password\" name=\"password\"><button>Login</button></form>"));
}

// The notice goes in as markup, while pool URLs and users are escaped because a client can set
// them. Pool passwords are left out of the table.
Response settingsPage(const Machine& m, std::string_view notice) {
  std::string rows;
  for (std::size_t i = 0; i < m.pools.size(); ++i) {
    rows += "<tr><td>Pool " + std::to_string(i + 1) + "</td><td>" + escapeHtml(m.pools[i].url) + "</td><td>" +
            escapeHtml(m.pools[i].user) + "</td></tr>\n";
  }
  return HtmlReply(page("settings", "Settings", std::string(notice) + "<table>\n" + rows + "</table>"));
}

bool loggedIn(const Machine& m, const Request& r) {
  const auto session = CookieValue(r.cookie, kSessionCookie);
  return session && ValidSession(m, *session);
}

Response toLogin() { return RedirectReply(std::string(kKrxLoginPath)); }

// A wrong password gets the form again with a notice, and no session is issued. A right one is
// answered with a redirect that carries the new cookie.
Response logIn(Machine& m, const Request& r) {
  if (r.method == "GET") return loginPage("");
  if (FormValue(r.body, "password") != m.webPassword) {
    return loginPage("<p class=\"error\">Wrong password</p>");
  }
  Response reply = RedirectReply(std::string(kDashboardPath));
  reply.headers.emplace_back("Set-Cookie",
                             std::string(kSessionCookie) + "=" + IssueSession(m) + "; path=/; HttpOnly");
  return reply;
}

Response dashboard(Machine& m, const Request& r) {
  if (!loggedIn(m, r)) return toLogin();
  return HtmlReply(page("dashboard", "Dashboard", "<h1>" + escapeHtml(m.model) + "</h1>"));
}

Response stats(Machine& m, const Request&) {
  // The machine holds MH/s and the page reports GH/s, so 9500 becomes 9.5; a sleeping machine
  // reports 0.
  const double ghs = Sleeping(m) ? 0 : m.mhs5s / 1000;
  ordered_json body = ordered_json::object();
  // A reading without a value is left out of the object instead of being sent as null.
  if (m.temperature) body["temp"] = *m.temperature;
  body["fan"] = {4800, 4920};
  body["ghs5s"] = ghs;
  body["ghsav"] = Sleeping(m) ? 0 : m.mhs5m / 1000;
  if (m.uptime) body["elapsed"] = *m.uptime;
  body["led"] = m.led ? "on" : "off";
  return JsonReply(body);
}

// The form sends three values each for the URLs, workers and passwords, in pool order.
Response settings(Machine& m, const Request& r) {
  if (!loggedIn(m, r)) return toLogin();
  if (r.method == "GET") return settingsPage(m, "");
  auto form = ReadForm(r.contentType, r.body);
  if (!form) return HtmlReply(page("settings", "Settings", "<p class=\"error\">Bad form</p>"), 400);
  // Yields null unless the field occurs exactly once per pool, which makes the indexing below
  // valid. The pointers refer into `form`, so it must outlive them.
  auto values = [&](const char* name) -> const std::vector<std::string>* {
    auto it = form->find(name);
    return it != form->end() && it->second.size() == m.pools.size() ? &it->second : nullptr;
  };
  const auto* urls = values("pool_url[]");
  const auto* users = values("pool_username[]");
  const auto* passwords = values("pool_password[]");
  if (!form->contains("save_miner_pools") || !urls || !users || !passwords) {
    return settingsPage(m, "<p class=\"error\">Nothing saved</p>");
  }
  std::array<Pool, 3> pools;
  for (std::size_t i = 0; i < pools.size(); ++i) pools[i] = Pool{(*urls)[i], (*users)[i], (*passwords)[i]};
  // The page is built after this call and lists whatever m.pools holds by then, not the submitted
  // values.
  ReceivePools(m, pools, std::chrono::steady_clock::now());
  return settingsPage(m, "<p class=\"notice\">Settings saved</p>");
}

struct Page {
  std::vector<std::string_view> methods;
  bool json;
  std::function<Response(Machine&, const Request&)> answer;
};

const std::map<std::string_view, Page>& pages() {
  static const std::map<std::string_view, Page> kPages = {
      {kKrxLoginPath, {{"GET", "POST"}, false, logIn}},
      {kDashboardPath, {{"GET"}, false, dashboard}},
      {"/index.php/app/stats", {{"GET"}, true, stats}},
      {kSettingsPath, {{"GET", "POST"}, false, settings}},
      {"/", {{"GET"}, false, [](Machine&, const Request&) { return toLogin(); }}},
  };
  return kPages;
}

}  // namespace

Response KrxSite::Handle(const Request& request) {
  auto found = pages().find(request.path);
  bool json = false;
  Response reply = farm_.With(machine_, [&](Machine& m) {
    // Recording comes before the lookup, so requests answered with 404 or 405 are counted too.
    Record(m, request.path, LastRequestOf(request));
    if (found == pages().end()) return HtmlReply(page("error", "Not Found", "<h1>404 Not Found</h1>"), 404);
    const Page& p = found->second;
    if (std::find(p.methods.begin(), p.methods.end(), request.method) == p.methods.end()) {
      return HtmlReply(page("error", "Method Not Allowed", "<h1>405</h1>"), 405);
    }
    // Set only once a page handler is about to run, so the 404 and 405 pages reach WithWebFaults
    // as non-JSON.
    json = p.json;
    return p.answer(m, request);
  });
  return WithWebFaults(farm_.FaultsOf(machine_), std::move(reply), json);
}

}  // namespace kestrium::farmsim

// SPDX-License-Identifier: Apache-2.0
#include "http/local_origin.h"

#include <gtest/gtest.h>

namespace kestrium::http {
namespace {

struct Headers {
  std::string_view host{};
  std::size_t hostFields = 1;
  std::string_view origin{};
  std::string_view fetchSite{};
  std::string_view referer{};
};

// Both rules, as the operator's address applies them: the origin's, then the Referer's.
Verdict check(const Headers& h, const boost::asio::ip::tcp::endpoint& bound) {
  const Verdict origin =
      CheckOrigin({.host = h.host, .hostFields = h.hostFields, .origin = h.origin, .fetchSite = h.fetchSite}, bound);
  if (origin != Verdict::kAllowed) return origin;
  return RefererAllowed(h.referer, h.host, bound) ? Verdict::kAllowed : Verdict::kForbidden;
}

TEST(LocalOrigin, ServesOnlyTheOwnPageAndClientsWithoutOrigin) {
  const boost::asio::ip::tcp::endpoint bound(boost::asio::ip::make_address("127.0.0.1"), 38762);
  struct Case {
    Headers headers;
    Verdict verdict;
  };
  constexpr Verdict kOk = Verdict::kAllowed;
  constexpr Verdict k403 = Verdict::kForbidden;
  constexpr Verdict k400 = Verdict::kBadRequest;
  const Case cases[] = {
      // Hosts.
      {{.host = "127.0.0.1:38762"}, kOk},
      {{.host = "localhost:38762"}, kOk},
      {{.host = "LOCALHOST:38762"}, kOk},
      {{.host = "evil.example:38762"}, k403},
      {{.host = "127.0.0.1"}, k403},
      {{.host = "localhost:38763"}, k403},
      {{.host = "127.0.0.1:387620"}, k403},
      {{.host = ""}, k403},
      {{.host = "127.0.0.1:38762", .hostFields = 2}, k400},
      {{.host = "evil.example", .hostFields = 2}, k400},
      // Origins: the page's own, under the Host it was loaded from.
      {{.host = "127.0.0.1:38762", .origin = "http://127.0.0.1:38762"}, kOk},
      {{.host = "localhost:38762", .origin = "http://localhost:38762"}, kOk},
      {{.host = "127.0.0.1:38762", .origin = "http://localhost:38762"}, k403},
      {{.host = "localhost:38762", .origin = "http://127.0.0.1:38762"}, k403},
      {{.host = "127.0.0.1:38762", .origin = "http://evil.example"}, k403},
      {{.host = "127.0.0.1:38762", .origin = "http://127.0.0.1:38763"}, k403},
      {{.host = "127.0.0.1:38762", .origin = "https://127.0.0.1:38762"}, k403},
      {{.host = "127.0.0.1:38762", .origin = "http://127.0.0.1:38762/"}, k403},
      {{.host = "127.0.0.1:38762", .origin = "null"}, k403},
      // What the browser says of the requesting page.
      {{.host = "127.0.0.1:38762", .fetchSite = "none"}, kOk},
      {{.host = "127.0.0.1:38762", .origin = "http://127.0.0.1:38762", .fetchSite = "same-origin"}, kOk},
      {{.host = "127.0.0.1:38762", .fetchSite = "same-site"}, k403},
      {{.host = "127.0.0.1:38762", .fetchSite = "cross-site"}, k403},
      {{.host = "localhost:38762", .origin = "http://localhost:38762", .fetchSite = "same-site"}, k403},
      {{.host = "127.0.0.1:38762", .fetchSite = "unknown-value"}, k403},
      // The page a browser came from, for browsers that send no Origin or Fetch Metadata on a GET.
      {{.host = "127.0.0.1:38762", .referer = "http://127.0.0.1:38762/"}, kOk},
      {{.host = "127.0.0.1:38762", .referer = "http://127.0.0.1:38762/index.html?tab=scan#top"}, kOk},
      {{.host = "localhost:38762", .referer = "http://localhost:38762/"}, kOk},
      {{.host = "127.0.0.1:38762", .origin = "http://127.0.0.1:38762", .referer = "http://127.0.0.1:38762/"}, kOk},
      {{.host = "127.0.0.1:38762", .referer = "http://localhost:38762/"}, k403},
      {{.host = "localhost:38762", .referer = "http://127.0.0.1:38762/"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "http://evil.example/page.html"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "https://127.0.0.1:38762/"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "http://127.0.0.1:38763/"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "http://127.0.0.1:38762@evil.example/"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "http://user@127.0.0.1:38762/"}, k403},
      {{.host = "127.0.0.1:38762", .origin = "http://127.0.0.1:38762", .referer = "http://evil.example/"}, k403},
      // A Referer that does not parse as an absolute address.
      {{.host = "127.0.0.1:38762", .referer = "/index.html"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "http://127.0.0.1:38762/a b"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "about:client"}, k403},
      {{.host = "127.0.0.1:38762", .referer = "not a url"}, k403},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.headers, bound), c.verdict)
        << "Host " << c.headers.host << " (" << c.headers.hostFields << " fields), Origin "
        << c.headers.origin << ", Sec-Fetch-Site " << c.headers.fetchSite << ", Referer " << c.headers.referer;
  }
}

TEST(LocalOrigin, FollowsTheBoundAddress) {
  const boost::asio::ip::tcp::endpoint v6(boost::asio::ip::make_address("::1"), 80);
  EXPECT_EQ(HostPort(v6), "[::1]:80");
  EXPECT_TRUE(OriginAllowed("http://[::1]:80", "[::1]:80", v6));
  EXPECT_TRUE(OriginAllowed("http://localhost:80", "localhost:80", v6));
  EXPECT_FALSE(OriginAllowed("http://127.0.0.1:80", "127.0.0.1:80", v6));
  const boost::asio::ip::tcp::endpoint other(boost::asio::ip::make_address("127.0.0.1"), 4000);
  EXPECT_EQ(CheckOrigin({.host = "localhost:4000", .origin = "http://localhost:4000"}, other), Verdict::kAllowed);
  EXPECT_EQ(CheckOrigin({.host = "localhost:38762"}, other), Verdict::kForbidden);
  EXPECT_TRUE(RefererAllowed("http://localhost:4000/", "localhost:4000", other));
}

}  // namespace
}  // namespace kestrium::http

#include "http/local_origin.h"

#include <gtest/gtest.h>

namespace kestrium::http {
namespace {

TEST(LocalOrigin, ServesOnlyTheOwnPageAndClientsWithoutOrigin) {
  const boost::asio::ip::tcp::endpoint bound(boost::asio::ip::make_address("127.0.0.1"), 38762);
  struct Case {
    OriginHeaders headers;
    bool allowed;
  };
  const Case cases[] = {
      {{.host = "127.0.0.1:38762", .origin = "", .fetchSite = ""}, true},
      {{.host = "localhost:38762", .origin = "", .fetchSite = ""}, true},
      {{.host = "LOCALHOST:38762", .origin = "", .fetchSite = ""}, true},
      {{.host = "127.0.0.1:38762", .origin = "http://127.0.0.1:38762", .fetchSite = "same-origin"}, true},
      {{.host = "127.0.0.1:38762", .origin = "", .fetchSite = "none"}, true},
      {{.host = "evil.example:38762", .origin = "", .fetchSite = ""}, false},
      {{.host = "127.0.0.1", .origin = "", .fetchSite = ""}, false},
      {{.host = "localhost:38763", .origin = "", .fetchSite = ""}, false},
      {{.host = "", .origin = "", .fetchSite = ""}, false},
      {{.host = "127.0.0.1:38762", .origin = "http://evil.example", .fetchSite = ""}, false},
      {{.host = "127.0.0.1:38762", .origin = "http://localhost:38762", .fetchSite = ""}, false},
      {{.host = "127.0.0.1:38762", .origin = "null", .fetchSite = ""}, false},
      {{.host = "127.0.0.1:38762", .origin = "", .fetchSite = "cross-site"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestAllowed(c.headers, bound), c.allowed)
        << "Host " << c.headers.host << ", Origin " << c.headers.origin << ", Sec-Fetch-Site "
        << c.headers.fetchSite;
  }
}

TEST(LocalOrigin, NamesIpv6AddressesInBrackets) {
  EXPECT_EQ(HostPort({boost::asio::ip::make_address("::1"), 80}), "[::1]:80");
  EXPECT_TRUE(OriginAllowed("http://[::1]:80", {boost::asio::ip::make_address("::1"), 80}));
}

}  // namespace
}  // namespace kestrium::http

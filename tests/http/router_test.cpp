// SPDX-License-Identifier: Apache-2.0
#include "http/router.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrium::http {
namespace {

TEST(Router, JoinsGroupPrefixAndRelativePathWithOneSlash) {
  EXPECT_EQ(JoinPaths("/api/v1/", "version"), "/api/v1/version");
  EXPECT_EQ(JoinPaths("/ws", "wsCIDR"), "/ws/wsCIDR");
  EXPECT_EQ(JoinPaths("/ws/", "/wsCIDR"), "/ws/wsCIDR");
  EXPECT_EQ(JoinPaths("/", ""), "/");
}

TEST(Router, FindsExactMethodAndPathOnly) {
  Router router;
  router.Add("GET", "/api/v1/version", [](Context&) -> awaitable<void> { co_return; });
  EXPECT_NE(router.Find("GET", "/api/v1/version"), nullptr);
  EXPECT_EQ(router.Find("POST", "/api/v1/version"), nullptr);
  EXPECT_EQ(router.Find("GET", "/api/v1/Version"), nullptr);
  EXPECT_EQ(router.Find("GET", "/api/v1/version/"), nullptr);
  EXPECT_THROW(router.Add("GET", "/api/v1/version", [](Context&) -> awaitable<void> { co_return; }),
               std::logic_error);
}

}  // namespace
}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
#include "http/limits.h"
#include "http/request_log.h"
#include "support/capturing_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kestrium::http {
namespace {

using namespace std::chrono_literals;

class RefusalLogTest : public testing::Test {
 protected:
  void record(const std::string& client, int status) {
    log_.Record(LoggedRequest{.at = std::chrono::system_clock::now(),
                              .status = status,
                              .client = client,
                              .method = "GET",
                              .path = "/metrics"});
  }
  std::size_t lineCount() const {
    const std::string out = lines_.OutText();
    return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
  }

  test::CapturingSink lines_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point() + 1h;
  RefusalLog log_{lines_, [this] { return now_; }};
};

TEST_F(RefusalLogTest, WritesRefusalsOnlyOneLineAMinutePerAddressWithTheirCount) {
  record("10.0.0.5", 200);
  EXPECT_EQ(lines_.OutText(), "");
  record("10.0.0.5", 401);
  EXPECT_NE(lines_.OutText().find("| 401 |"), std::string::npos) << lines_.OutText();
  EXPECT_NE(lines_.OutText().find("| 10.0.0.5 | GET /metrics | 1 refused from 10.0.0.5 since "), std::string::npos)
      << lines_.OutText();
  for (int i = 0; i < 999; ++i) {
    now_ += 50ms;
    record("10.0.0.5", 401);
    record("10.0.0.5", 200);
  }
  record("10.0.0.6", 404);
  EXPECT_EQ(lineCount(), 2u) << lines_.OutText();
  lines_.Clear();
  now_ += kRefusalLogInterval;
  record("10.0.0.5", 405);
  EXPECT_NE(lines_.OutText().find("| 405 |"), std::string::npos) << lines_.OutText();
  EXPECT_NE(lines_.OutText().find("1000 refused from 10.0.0.5 since "), std::string::npos) << lines_.OutText();
  EXPECT_EQ(lineCount(), 1u) << lines_.OutText();
}

TEST_F(RefusalLogTest, WritesTheCountOfAnAddressThatFellSilent) {
  record("10.0.0.6", 401);
  for (int i = 0; i < 4; ++i) record("10.0.0.6", 401);
  lines_.Clear();
  now_ += kRefusalLogInterval;
  record("10.0.0.7", 401);
  EXPECT_NE(lines_.OutText().find(" | 4 refused from 10.0.0.6 since "), std::string::npos)
      << lines_.OutText();
  EXPECT_EQ(lineCount(), 2u) << lines_.OutText();
}

TEST_F(RefusalLogTest, CountsAddressesBeyondItsBoundTogether) {
  for (std::size_t i = 0; i < kMaxRefusalLogAddresses + 10; ++i) {
    record("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), 401);
  }
  EXPECT_EQ(lineCount(), kMaxRefusalLogAddresses + 1);
  const std::string out = lines_.OutText();
  EXPECT_NE(out.find("1 refused from other addresses since "), std::string::npos);
  EXPECT_EQ(out.find("refused from 10.1.16.5 "), std::string::npos);
}

}  // namespace
}  // namespace kestrium::http

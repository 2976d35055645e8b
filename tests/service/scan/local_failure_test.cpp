#include "common/system_error.h"
#include "service/scan/connection_budget.h"
#include "service/scan/local_failure.h"

#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kestrium::service {
namespace {

using test::RunCoroutine;

TEST(IsLocalFailureTest, TellsThisComputersFailuresFromTheAddresss) {
  const auto code = [](int value) { return boost::system::error_code(value, boost::system::system_category()); };
  for (const int local : {EMFILE, ENFILE, ENOBUFS, ENOMEM, EADDRNOTAVAIL}) EXPECT_TRUE(IsLocalFailure(code(local)));
  for (const int remote : {0, ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH}) EXPECT_FALSE(IsLocalFailure(code(remote)));

  struct Case {
    common::ErrorCode code;
    bool local;
  };
  const std::vector<Case> cases = {
      {common::ErrorCode::kLocalResource, true}, {common::ErrorCode::kRefused, false},
      {common::ErrorCode::kTimedOut, false},     {common::ErrorCode::kLoginRefused, false},
      {common::ErrorCode::kOther, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLocalFailure(common::MakeError(c.code, "connect: Too many open files")), c.local)
        << static_cast<int>(c.code);
  }
}

TEST(SystemErrorTest, ErrorNumbersGiveTheCodeCallersDecideOn) {
  using common::ErrorCode;
  const std::vector<std::pair<int, ErrorCode>> cases = {
      {EMFILE, ErrorCode::kLocalResource}, {ENFILE, ErrorCode::kLocalResource},
      {ENOBUFS, ErrorCode::kLocalResource}, {ENOMEM, ErrorCode::kLocalResource},
      {EADDRNOTAVAIL, ErrorCode::kLocalResource}, {ECONNREFUSED, ErrorCode::kRefused},
      {ECONNRESET, ErrorCode::kRefused}, {EHOSTUNREACH, ErrorCode::kRefused},
      {ETIMEDOUT, ErrorCode::kTimedOut}, {0, ErrorCode::kOther}, {EINVAL, ErrorCode::kOther},
  };
  for (const auto& [value, code] : cases) EXPECT_EQ(common::CodeOfErrno(value), code) << value;
}

TEST(RetryLocalTest, TriesAgainOnlyWhileTheFailureIsLocal) {
  using common::ErrorCode;
  struct Case {
    std::vector<ErrorCode> failures;  // what the attempts give before succeeding
    int attempts;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {{}, 1, true},
      {{ErrorCode::kLocalResource, ErrorCode::kLocalResource}, 3, true},
      {{ErrorCode::kRefused, ErrorCode::kLocalResource}, 1, false},
      {{ErrorCode::kLocalResource, ErrorCode::kTimedOut}, 2, false},
  };
  for (const Case& c : cases) {
    int attempts = 0;
    const std::function attempt = [&]() -> boost::asio::awaitable<common::Result<int>> {
      const std::size_t index = static_cast<std::size_t>(attempts++);
      if (index < c.failures.size()) co_return common::MakeError(c.failures[index], "failed");
      co_return common::Result<int>(boost::system::in_place_value, 7);
    };
    const common::Result<int> outcome = RunCoroutine(RetryLocal(attempt));
    EXPECT_EQ(attempts, c.attempts) << c.failures.size();
    EXPECT_EQ(outcome.has_value(), c.succeeds) << c.failures.size();
  }
}

TEST(ConnectionBudgetTest, AQuarterOfTheOpenFilesStaysFree) {
  EXPECT_EQ(ConnectionBudgetFor(1024), 256u);
  EXPECT_EQ(ConnectionBudgetFor(20000), 5000u);
  EXPECT_EQ(ConnectionBudgetFor(64), kMinConnectionBudget);
  // An unlimited limit still gives a usable count.
  EXPECT_LT(ConnectionBudgetFor(std::numeric_limits<std::size_t>::max()), std::size_t{1} << 22);
}

}  // namespace
}  // namespace kestrium::service

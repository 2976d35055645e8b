// SPDX-License-Identifier: Apache-2.0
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
#ifdef _WIN32
#include <winsock2.h>
#endif

namespace kestrium::service {
namespace {

using test::RunCoroutine;
using common::ErrorCode;

// The system's own numbers for failures (errno values on Linux, socket codes on Windows, as asio
// and curl report them) and what they mean to the callers.
#ifdef _WIN32
const std::vector<std::pair<int, ErrorCode>> kSystemCodes = {
    {WSAEMFILE, ErrorCode::kLocalResource},        {WSAENOBUFS, ErrorCode::kLocalResource},
    {ERROR_NOT_ENOUGH_MEMORY, ErrorCode::kLocalResource}, {WSAEADDRNOTAVAIL, ErrorCode::kLocalResource},
    {WSAECONNREFUSED, ErrorCode::kRefused},        {WSAECONNRESET, ErrorCode::kRefused},
    {WSAEHOSTUNREACH, ErrorCode::kRefused},        {WSAETIMEDOUT, ErrorCode::kTimedOut},
    {0, ErrorCode::kOther},                        {WSAEINVAL, ErrorCode::kOther},
};
#else
// Two tests share this table, so a new row is checked both ways: CodeOfErrno must give the code
// itself, and IsLocalFailure must be true for the kLocalResource rows alone. Zero, which means
// success, stands as kOther and so must not count as a local failure.
const std::vector<std::pair<int, ErrorCode>> kSystemCodes = {
    {EMFILE, ErrorCode::kLocalResource}, {ENFILE, ErrorCode::kLocalResource},
    {ENOBUFS, ErrorCode::kLocalResource}, {ENOMEM, ErrorCode::kLocalResource},
    {EADDRNOTAVAIL, ErrorCode::kLocalResource}, {ECONNREFUSED, ErrorCode::kRefused},
    {ECONNRESET, ErrorCode::kRefused}, {EHOSTUNREACH, ErrorCode::kRefused},
    {ETIMEDOUT, ErrorCode::kTimedOut}, {0, ErrorCode::kOther}, {EINVAL, ErrorCode::kOther},
};
#endif

TEST(IsLocalFailureTest, TellsThisComputersFailuresFromTheAddresss) {
  for (const auto& [value, code] : kSystemCodes) {
    // The system category makes the number mean the platform's own error, the same numbering the
    // table is written in.
    EXPECT_EQ(IsLocalFailure(boost::system::error_code(value, boost::system::system_category())),
              code == ErrorCode::kLocalResource)
        << value;
  }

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
    // The text is the same for each case and sounds like a local failure, so only the code can
    // decide: kRefused with this text must still give false.
    EXPECT_EQ(IsLocalFailure(common::MakeError(c.code, "connect: Too many open files")), c.local)
        << static_cast<int>(c.code);
  }
}

TEST(SystemErrorTest, ErrorNumbersGiveTheCodeCallersDecideOn) {
  for (const auto& [value, code] : kSystemCodes) EXPECT_EQ(common::CodeOfErrno(value), code) << value;
}

TEST(RetryLocalTest, TriesAgainOnlyWhileTheFailureIsLocal) {
  struct Case {
    std::vector<ErrorCode> failures;  // what the attempts give before succeeding
    int attempts;
    bool succeeds;
  };
  // Row two fails locally twice and succeeds on the third call. In row three the first failure is
  // not local, so the loop ends after one call and the second entry is never used. Row four
  // retries once, then stops at the timeout.
  const std::vector<Case> cases = {
      {{}, 1, true},
      {{ErrorCode::kLocalResource, ErrorCode::kLocalResource}, 3, true},
      {{ErrorCode::kRefused, ErrorCode::kLocalResource}, 1, false},
      {{ErrorCode::kLocalResource, ErrorCode::kTimedOut}, 2, false},
  };
  for (const Case& c : cases) {
    int attempts = 0;
    // Class template argument deduction works out the signature from the lambda. The captured
    // counter and case are locals of the loop body and outlive the run below.
    const std::function attempt = [&]() -> boost::asio::awaitable<common::Result<int>> {
      // The increment counts the call while the old value picks its outcome: call one reads
      // failures[0]. An index past the end of the list means that the attempt succeeds.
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
  // The budget is a quarter of the limit: 1024 / 4 = 256 and 20000 / 4 = 5000.
  EXPECT_EQ(ConnectionBudgetFor(1024), 256u);
  EXPECT_EQ(ConnectionBudgetFor(20000), 5000u);
  // A quarter of 64 would be 16; for so low a limit the result is expected to be the minimum.
  EXPECT_EQ(ConnectionBudgetFor(64), kMinConnectionBudget);
  // An unlimited limit still gives a usable count.
  EXPECT_LT(ConnectionBudgetFor(std::numeric_limits<std::size_t>::max()), std::size_t{1} << 22);
}

}  // namespace
}  // namespace kestrium::service

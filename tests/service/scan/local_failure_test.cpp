#include "service/scan/connection_budget.h"
#include "service/scan/local_failure.h"

#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

namespace kestrium::service {
namespace {

using test::RunCoroutine;

TEST(IsLocalFailureTest, TellsThisComputersFailuresFromTheAddresss) {
  struct Case {
    std::string text;
    bool local;
  };
  const std::vector<Case> cases = {
      {"Post \"https://127.1.0.7/api/v1/auth/login\": connect: Too many open files", true},
      {"Get \"http://127.1.0.7/index.php/app/stats\": connect: Too many open files in system", true},
      {"dial tcp 127.1.0.7:4028: No buffer space available", true},
      {"dial tcp 127.1.0.7:4028: Cannot allocate memory", true},
      {"Get \"http://127.1.0.7/index.php/app/stats\": Out of memory", true},
      // curl gives no cause when it could not even make a socket.
      {"Get \"http://127.1.0.7/\": Failed to connect to 127.1.0.7 port 80 after 0 ms: Couldn't connect to server", true},
      {"Post \"https://127.1.0.7/api/v1/auth/login\": connect: Connection refused", false},
      {"Post \"https://127.1.0.7/api/v1/auth/login\": timeout after 3000 ms", false},
      {"dial tcp 127.1.0.7:4028: i/o timeout", false},
      {"username or password error", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocalFailure(common::MakeError(c.text)), c.local) << c.text;

  const auto code = [](int value) { return boost::system::error_code(value, boost::system::system_category()); };
  for (const int local : {EMFILE, ENFILE, ENOBUFS, ENOMEM, EADDRNOTAVAIL}) EXPECT_TRUE(IsLocalFailure(code(local)));
  for (const int remote : {0, ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH}) EXPECT_FALSE(IsLocalFailure(code(remote)));
}

TEST(RetryLocalTest, TriesAgainOnlyWhileTheFailureIsLocal) {
  struct Case {
    std::vector<std::string> failures;  // what the attempts give before succeeding
    int attempts;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {{}, 1, true},
      {{"connect: Too many open files", "connect: Too many open files"}, 3, true},
      {{"connect: Connection refused", "connect: Too many open files"}, 1, false},
      {{"connect: Too many open files", "timeout after 3000 ms"}, 2, false},
  };
  for (const Case& c : cases) {
    int attempts = 0;
    const std::function attempt = [&]() -> boost::asio::awaitable<common::Result<int>> {
      const std::size_t index = static_cast<std::size_t>(attempts++);
      if (index < c.failures.size()) co_return common::MakeError(c.failures[index]);
      co_return common::Result<int>(boost::system::in_place_value, 7);
    };
    const common::Result<int> outcome = RunCoroutine(RetryLocal(attempt));
    EXPECT_EQ(attempts, c.attempts) << ::testing::PrintToString(c.failures);
    EXPECT_EQ(outcome.has_value(), c.succeeds) << ::testing::PrintToString(c.failures);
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

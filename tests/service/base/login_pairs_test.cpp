// SPDX-License-Identifier: Apache-2.0
#include "service/base/login_pairs.h"

#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace kestrium::service {
namespace {

using test::RunCoroutine;

// What a simulated machine does with a pair, by password: takes it, refuses it, or never answers.
enum class Answer { kTakes, kRefuses, kNoReply };

// A scripted machine for the login tests. The function from Attempt points back at this object, so
// it must not outlive it, and it looks up `answers` at each call: a test may change them between
// logins and keep using the same function.
struct Machine {
  std::map<std::string, Answer> answers = {};  // a password not named here is refused
  std::vector<std::string> tried = {};         // passwords, in the order the logins sent them

  LoginAttemptFn Attempt() {
    return [this](const Credentials& pair) -> awaitable<LoginAttempt> {
      // Noted before the answer is chosen, so refused and unanswered passwords are on the list
      // too.
      tried.push_back(pair.password);
      const auto answer = answers.find(pair.password);
      // The two failures carry different error codes, and that is what the login goes by: after
      // kLoginRefused it moves to the next pair, after kTimedOut it stops.
      switch (answer == answers.end() ? Answer::kRefuses : answer->second) {
        case Answer::kTakes:
          co_return LoginAttempt(boost::system::in_place_value, "token-" + pair.password);
        case Answer::kRefuses:
          co_return common::MakeError(common::ErrorCode::kLoginRefused, "username or password error");
        case Answer::kNoReply:
          co_return common::MakeError(common::ErrorCode::kTimedOut, "connect: Connection timed out");
      }
      // The switch returns for every enumerator; this keeps the coroutine from running off its end
      // without a value.
      co_return common::MakeError("unreachable");
    };
  }
};

// The user name is the same throughout, so a password is enough to identify a pair in the
// expectations.
Credentials pair(const std::string& password) { return {"admin", password}; }

// One login at `address`: the passwords tried, and the password taken ("" when none).
struct Login {
  std::vector<std::string> tried;
  std::string taken;
  std::string error;
};

// Runs one login as an operation of its own: the list of tried passwords and the refused pairs
// start empty, and only `memory` carries over from earlier calls.
Login logIn(RememberedPairs& memory, Machine& machine, const LoginPairs& pairs, const std::string& address = "10.0.0.1") {
  machine.tried.clear();
  RefusedPairs refused;
  const LoginAttemptFn attempt = machine.Attempt();
  auto outcome = RunCoroutine(memory.LogIn(address, pairs, attempt, refused));
  Login login{machine.tried, "", ""};
  if (outcome) {
    login.taken = outcome->pair.password;
    // The token must belong to the pair reported as taken, not to another one tried on the way.
    EXPECT_EQ(outcome->token, "token-" + outcome->pair.password);
  } else {
    login.error = outcome.error().text;
  }
  return login;
}

const LoginPairs kSets{.sets = {pair("today"), pair("second"), pair("third")}};

TEST(LoginPairsTest, OrderOfThePairs) {
  // Each case: the machine's answers for a series of logins of one address, and what each tried.
  struct Step {
    // Replaces the machine's answers for this login, so a password missing here is refused even if
    // an earlier step took it.
    std::map<std::string, Answer> answers;
    LoginPairs pairs;
    std::vector<std::string> tried;
    std::string taken;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const LoginPairs withOwn{.own = pair("own"), .sets = kSets.sets};
  // Has no sets at all, which is what makes a login leave the memory alone in the case further
  // down.
  const LoginPairs ownOnly{.own = pair("own")};
  // In the second case, login 1 remembers "third". Login 2 tries it first and is refused, goes on
  // with "today" and then takes "second", without coming back to "third". Login 3 needs only
  // "second", as the memory now holds the new pair.
  const std::vector<Case> cases = {
      {"today's pair, then the list in order; the pair taken comes first next time",
       {{{{"third", Answer::kTakes}}, kSets, {"today", "second", "third"}, "third"},
        {{{"third", Answer::kTakes}}, kSets, {"third"}, "third"}}},
      {"a refusal of the remembered pair goes on from today's pair, without it",
       {{{{"third", Answer::kTakes}}, kSets, {"today", "second", "third"}, "third"},
        {{{"second", Answer::kTakes}}, kSets, {"third", "today", "second"}, "second"},
        {{{"second", Answer::kTakes}}, kSets, {"second"}, "second"}}},
      {"every pair refused: each tried once, and nothing remembered",
       {{{{"third", Answer::kTakes}}, kSets, {"today", "second", "third"}, "third"},
        {{}, kSets, {"third", "today", "second"}, ""},
        {{{"today", Answer::kTakes}}, kSets, {"today"}, "today"}}},
      {"no reply stops the login, and the memory stays",
       {{{{"third", Answer::kTakes}}, kSets, {"today", "second", "third"}, "third"},
        {{{"third", Answer::kNoReply}, {"today", Answer::kTakes}}, kSets, {"third"}, ""},
        {{{"third", Answer::kTakes}}, kSets, {"third"}, "third"}}},
      {"no reply after a refusal stops the login too",
       {{{{"second", Answer::kNoReply}, {"third", Answer::kTakes}}, kSets, {"today", "second"}, ""}}},
      {"the request's own pair first, then the remembered pair, then the sets",
       {{{{"second", Answer::kTakes}}, withOwn, {"own", "today", "second"}, "second"},
        {{{"second", Answer::kTakes}}, withOwn, {"own", "second"}, "second"}}},
      {"an own pair alone neither reads nor changes the memory",
       {{{{"second", Answer::kTakes}}, kSets, {"today", "second"}, "second"},
        {{{"own", Answer::kTakes}}, ownOnly, {"own"}, "own"},
        {{{"second", Answer::kTakes}}, kSets, {"second"}, "second"}}},
      {"a remembered pair no longer among the sets is not tried",
       {{{{"third", Answer::kTakes}}, kSets, {"today", "second", "third"}, "third"},
        {{{"third", Answer::kTakes}}, LoginPairs{.sets = {pair("today"), pair("second")}}, {"today", "second"}, ""}}},
      {"a pair named twice is tried once",
       {{{},
         LoginPairs{.own = pair("today"), .sets = {pair("today"), pair("second"), pair("today"), pair("second")}},
         {"today", "second"},
         ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One memory per case, shared by its steps: the steps depend on what the earlier ones left in
    // it and cannot be reordered.
    RememberedPairs memory(16);
    Machine machine;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("login " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      machine.answers = step.answers;
      const Login login = logIn(memory, machine, step.pairs);
      EXPECT_EQ(login.tried, step.tried);
      EXPECT_EQ(login.taken, step.taken);
    }
  }
}

TEST(LoginPairsTest, TheErrorIsTheLastAttempts) {
  RememberedPairs memory(16);
  Machine machine;
  EXPECT_EQ(logIn(memory, machine, kSets).error, "username or password error");
  // Now "today" is refused and "second" does not answer, which ends the login before "third". The
  // caller gets the timeout and not the earlier refusal.
  machine.answers = {{"second", Answer::kNoReply}};
  EXPECT_EQ(logIn(memory, machine, kSets).error, "connect: Connection timed out");
}

TEST(LoginPairsTest, PairsRefusedEarlierInTheOperationAreNotTriedAgain) {
  RememberedPairs memory(16);
  Machine machine{.answers = {{"second", Answer::kNoReply}}};
  // Handed to both logins below, which makes them one operation. The first adds "today" to it but
  // not "second", because a pair that got no answer has not been refused.
  RefusedPairs refused;
  const LoginAttemptFn attempt = machine.Attempt();
  EXPECT_FALSE(RunCoroutine(memory.LogIn("10.0.0.1", kSets, attempt, refused)).has_value());
  // The operation logs in again after the failure: only the pairs not refused yet are tried.
  machine.answers = {{"third", Answer::kTakes}};
  auto again = RunCoroutine(memory.LogIn("10.0.0.1", kSets, attempt, refused));
  ASSERT_TRUE(again.has_value());
  // Both logins call LogIn directly, so the list is not cleared in between. The first tried
  // "today" and "second"; the second skips "today", tries "second" again, is refused and takes
  // "third".
  EXPECT_EQ(machine.tried, (std::vector<std::string>{"today", "second", "second", "third"}));
}

TEST(LoginPairsTest, TheMemoryKeepsAtMostItsLimitOfAddresses) {
  RememberedPairs memory(2);
  Machine machine{.answers = {{"third", Answer::kTakes}}};
  const std::vector<std::string> addresses = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  // Three addresses each take "third" while the memory has room for two, so one of them must be
  // dropped.
  for (const auto& address : addresses) logIn(memory, machine, kSets, address);
  // A machine that never answers shows the first pair of each address and changes no memory.
  Machine silent{.answers = {{"today", Answer::kNoReply}, {"third", Answer::kNoReply}}};
  std::vector<std::string> remembered;
  for (const auto& address : addresses) {
    // No answer stops a login at its first pair, so the list has one entry: "third" where the
    // address is remembered, "today" where it was forgotten.
    if (logIn(memory, silent, kSets, address).tried == std::vector<std::string>{"third"}) remembered.push_back(address);
  }
  ASSERT_EQ(remembered.size(), 2u);
  // Which of the two older addresses had to go is left open; only the newest is required to stay.
  EXPECT_EQ(remembered.back(), "10.0.0.3") << "the newest address is kept";
}

TEST(LoginPairsTest, LoginsFromManyThreadsShareTheMemory) {
  // Well above the 4 * 2000 = 8000 addresses stored below, so none is dropped for lack of room and
  // the checks at the end can rely on each one.
  RememberedPairs memory(100000);
  constexpr int kThreads = 4;
  constexpr int kAddresses = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own machine and its own addresses, so the memory is the only thing they
    // share. The thread number is captured by value because the loop changes it while threads are
    // starting.
    threads.emplace_back([&memory, t] {
      Machine machine{.answers = {{"second", Answer::kTakes}}};
      for (int i = 0; i < kAddresses; ++i) logIn(memory, machine, kSets, std::to_string(t) + "." + std::to_string(i));
    });
  }
  // All threads must be done before the checks, which read what they stored.
  for (auto& thread : threads) thread.join();
  Machine machine{.answers = {{"second", Answer::kTakes}}};
  for (int t = 0; t < kThreads; ++t) {
    // A single try with "second" shows that the thread's first address is still remembered; a
    // forgotten one would start with "today".
    EXPECT_EQ(logIn(memory, machine, kSets, std::to_string(t) + ".0").tried, std::vector<std::string>{"second"});
  }
}

TEST(LoginPairsTest, KeysTellPairsApart) {
  EXPECT_EQ(KeyOf({"admin", "tulex"}), KeyOf({"admin", "tulex"}));
  // Both pairs run together to the same letters, "admintulex", so the key must also depend on
  // where the user name ends.
  EXPECT_NE(KeyOf({"admin", "tulex"}), KeyOf({"admi", "ntulex"}));
  EXPECT_NE(KeyOf({"admin", "tulex"}), KeyOf({"root", "tulex"}));
}

}  // namespace
}  // namespace kestrium::service

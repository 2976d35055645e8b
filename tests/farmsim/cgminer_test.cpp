// SPDX-License-Identifier: Apache-2.0
// The cgminer API on port 4028: the reply members the tool reads, the NUL, the faults and the
// dialects.
#include "clients.h"

namespace kestrium::test {
namespace {

// Sends commands to simulated machines on the cgminer port and checks the raw bytes as well as the
// JSON in them. Well-formed replies pass through this helper, which expects a closed connection
// and a single NUL at the very end, strips that NUL and parses the rest; text that is not JSON
// throws and fails the test. Tests of faults and dialects that break those rules look at the
// TcpReply directly. Both tables reset the farm before each case, so that one case's faults do not
// leak into the next.
nlohmann::json parseReply(const TcpReply& reply) {
  EXPECT_TRUE(reply.closed);
  EXPECT_FALSE(reply.bytes.empty());
  EXPECT_EQ(reply.bytes.back(), '\0') << "a reply ends with one NUL";
  EXPECT_EQ(reply.bytes.find('\0'), reply.bytes.size() - 1);
  return nlohmann::json::parse(reply.bytes.substr(0, reply.bytes.size() - 1));
}

TEST_F(FarmTest, RepliesCarryTheMachinesStateForBothFamilies) {
  for (const std::string& ip : {kKr5, kKrx}) {
    // SetState returns the machine's state, which later supplies the expected pool URLs.
    const auto m = Farm().SetState(
        ip, {{"minerType", "KR5-T"}, {"model", "KR5-T Model"}, {"mhs5s", 91e6}, {"mhs5m", 74e6}});
    const auto stats = parseReply(Cgminer(ip, "stats"));
    EXPECT_EQ(stats["STATUS"][0]["STATUS"], "S");
    EXPECT_EQ(stats["STATS"][0]["Type"], "KR5-T");
    EXPECT_EQ(parseReply(Cgminer(ip, "devdetails"))["DEVDETAILS"][0]["Model"], "KR5-T Model");
    const auto summary = parseReply(Cgminer(ip, "summary"));
    EXPECT_EQ(summary["SUMMARY"][0]["MHS 5s"], 91e6);
    EXPECT_EQ(summary["SUMMARY"][0]["MHS 5m"], 74e6);
    const auto pools = parseReply(Cgminer(ip, "pools"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pools["POOLS"][i]["URL"], m["pools"][i]["url"]);
    // The simulator counts requests per command; summary was sent once to this machine, so a retry
    // would show up here as 2.
    EXPECT_EQ(Farm().Machine(ip)["requests"]["cgminer summary"], 1);
    EXPECT_EQ(Farm().Machine(ip)["lastRequests"]["cgminer pools"]["body"], R"({"command":"pools"})");
  }
}

TEST_F(FarmTest, UnknownCommandGetsAnErrorStatus) {
  EXPECT_EQ(parseReply(Cgminer(kKr5, "version2"))["STATUS"][0]["STATUS"], "E");
}

TEST_F(FarmTest, SleepingMachineHashesNothing) {
  Farm().SetState(kKrx, {{"workMask", "0x0"}});
  EXPECT_EQ(parseReply(Cgminer(kKrx, "summary"))["SUMMARY"][0]["MHS 5m"], 0);
}

// Each check takes the raw reply, because several faults produce one that parseReply would reject,
// or no connection at all.
TEST_F(FarmTest, CgminerFaultsShapeTheExchange) {
  struct Case {
    std::string name;
    nlohmann::json faults;
    std::string command;
    std::function<void(const TcpReply&)> check;
  };
  const std::vector<Case> cases = {
      {"down", {{"cgminerDown", true}}, "stats", [](const TcpReply& r) { EXPECT_FALSE(r.connected); }},
      {"no NUL",
       {{"cgminerNoNul", true}},
       "stats",
       [](const TcpReply& r) {
         EXPECT_TRUE(r.closed);
         // With no NUL, only the close marks the end of the reply, so the whole of it must already
         // be valid JSON.
         EXPECT_EQ(r.bytes.find('\0'), std::string::npos);
         EXPECT_TRUE(nlohmann::json::accept(r.bytes));
       }},
      {"summary fails",
       {{"summaryFails", true}},
       "summary",
       [](const TcpReply& r) {
         EXPECT_TRUE(r.closed);
         EXPECT_TRUE(r.bytes.empty());
       }},
      {"summary fails, stats answers",
       {{"summaryFails", true}},
       "stats",
       [](const TcpReply& r) { EXPECT_TRUE(parseReply(r).contains("STATS")); }},
      {"array",
       {{"cgminerArray", true}},
       "pools",
       [](const TcpReply& r) { EXPECT_TRUE(parseReply(r).is_array()); }},
      {"huge",
       {{"hugeCgminer", true}},
       "stats",
       [](const TcpReply& r) {
         // The reply must exceed 8 MiB, 8388608 bytes, and still be complete and parse.
         EXPECT_GT(r.bytes.size(), 8u * 1024 * 1024);
         EXPECT_TRUE(parseReply(r).contains("STATS"));
       }},
      {"bent: big flat, huge numbers, in an array",
       {{"bigReply", 30'000}, {"hugeNumbers", true}, {"cgminerArray", true}},
       "summary",
       [](const TcpReply& r) {
         // Three faults apply at once: the padding and the numbers go inside the object, and the
         // array wraps the whole.
         EXPECT_GE(r.bytes.size(), 30'000u);
         const auto reply = parseReply(r);
         ASSERT_TRUE(reply.is_array());
         EXPECT_EQ(reply[0]["huge"].size(), 8u);
         EXPECT_GT(reply[0]["flat"].size(), 10'000u);
         EXPECT_TRUE(reply[0].contains("SUMMARY"));
       }},
      {"deep, invalid UTF-8",
       {{"deepJson", true}, {"invalidUtf8", true}},
       "pools",
       [](const TcpReply& r) {
         EXPECT_TRUE(r.bytes.starts_with("{\"deep\":[[["));
         // A lone \x80 is a continuation byte with no lead byte, which is invalid UTF-8 and makes
         // the parser throw, so this case searches the text instead.
         EXPECT_NE(r.bytes.find("]]],\"junk\":\"bad \x80"), std::string::npos);
         EXPECT_EQ(r.bytes.back(), '\0');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Farm().Reset();
    Farm().SetFaults(kKrx, c.faults);
    c.check(Cgminer(kKrx, c.command));
  }
  Farm().Reset();
  EXPECT_TRUE(Cgminer(kKrx, "stats").connected) << "a reset opens the port again";
}

TEST_F(FarmTest, DialectsSpeakTheWayMachinesInTheFieldDo) {
  using std::chrono::milliseconds;
  // Requests are sent as raw text rather than through Cgminer, so that cases can add a line end of
  // their own.
  const std::string stats = R"({"command":"stats"})", summary = R"({"command":"summary"})",
                    pools = R"({"command":"pools"})";
  struct Case {
    std::string dialect;
    std::string request;
    std::function<void(const TcpReply&)> check;
  };
  // Finds a fragment in the raw bytes, for dialects whose replies are not valid JSON, and prints
  // the reply when it is missing.
  const auto hasText = [](const TcpReply& r, std::string_view text) {
    EXPECT_NE(r.bytes.find(text), std::string::npos) << r.bytes;
  };
  const std::vector<Case> cases = {
      {"clean", stats, [](const TcpReply& r) { EXPECT_TRUE(parseReply(r).contains("STATS")); }},
      {"clean", stats + "\n", [](const TcpReply& r) { EXPECT_TRUE(parseReply(r).contains("STATS")); }},
      {"clean", stats + "\r\n", [](const TcpReply& r) { EXPECT_TRUE(parseReply(r).contains("STATS")); }},
      {"missingCommas", stats, [&](const TcpReply& r) {
         hasText(r, "}{\"STATS\":0");
         // The final NUL is cut off first, so that the rejection is due to the missing comma and
         // not to the NUL.
         EXPECT_FALSE(nlohmann::json::accept(r.bytes.substr(0, r.bytes.size() - 1)));
       }},
      {"bareNan", summary, [&](const TcpReply& r) {
         hasText(r, "\"Device Hardware%\":nan,");
         hasText(r, "\"Pool Stale%\":-inf,");
       }},
      {"escapedQuote", summary, [&](const TcpReply& r) { hasText(r, R"("Version":"\'1.0.3\'")"); }},
      {"rawNewline", pools, [&](const TcpReply& r) { hasText(r, "\"Last Share Time\":\"0:00:02\n\""); }},
      {"trailingBytes", summary, [](const TcpReply& r) {
         // The length of 12 is given because the string would otherwise stop at the embedded NUL,
         // which belongs to the expected ending.
         EXPECT_TRUE(r.bytes.ends_with(std::string("}\x01\x02\xff}]stray\0", 12))) << r.bytes;
       }},
      {"trailingBytes", stats, [](const TcpReply& r) { EXPECT_TRUE(parseReply(r).contains("STATS")); }},
      {"emptyReply", summary, [](const TcpReply& r) {
         EXPECT_TRUE(r.closed);
         // A reply that is empty still carries its terminator: one NUL and nothing before it.
         EXPECT_EQ(r.bytes, std::string(1, '\0'));
       }},
      {"emptyReply", pools, [](const TcpReply& r) { EXPECT_TRUE(parseReply(r).contains("POOLS")); }},
      {"closeNoNul", stats, [](const TcpReply& r) {
         EXPECT_TRUE(r.closed);
         EXPECT_TRUE(nlohmann::json::accept(r.bytes));
       }},
      {"ghsOnly", summary, [](const TcpReply& r) {
         const auto first = parseReply(r)["SUMMARY"][0];
         EXPECT_FALSE(first.contains("MHS 5s"));
         EXPECT_FALSE(first.contains("MHS 5m"));
         // The state is in MH/s, so 91e6 becomes 91e3 GH/s; the average is taken from the 5 m
         // figure, 74e6 becoming 74e3.
         EXPECT_EQ(first["GHS 5s"], 91e3);
         EXPECT_EQ(first["GHS av"], 74e3);
       }},
      {"textStats", stats, [](const TcpReply& r) {
         const auto chain = parseReply(r)["STATS"][1];
         // In this dialect the rates are strings with two decimals, not numbers, so a numeric
         // comparison would fail.
         EXPECT_EQ(chain["GHS 5s"], "91000.00");
         EXPECT_EQ(chain["GHS av"], "74000.00");
       }},
      {"textStats", summary, [](const TcpReply& r) {
         const auto first = parseReply(r)["SUMMARY"][0];
         // The summary has none of these rates, which leaves the stats reply of the case above to
         // supply them.
         EXPECT_FALSE(first.contains("MHS 5s"));
         EXPECT_FALSE(first.contains("MHS av"));
         EXPECT_FALSE(first.contains("GHS 5s"));
       }},
      {"textSummary", summary, [](const TcpReply& r) {
         const auto first = parseReply(r)["SUMMARY"][0];
         EXPECT_EQ(first["GHS 5s"], "91000.00");
         EXPECT_EQ(first["GHS av"], "74000.00");
         EXPECT_FALSE(first.contains("MHS 5m"));
       }},
      {"window20s", summary, [](const TcpReply& r) {
         const auto first = parseReply(r)["SUMMARY"][0];
         // The 20 s member takes the place of the 5 s one and carries the same value; the 5 m
         // member stays.
         EXPECT_EQ(first["MHS 20s"], 91e6);
         EXPECT_FALSE(first.contains("MHS 5s"));
         EXPECT_EQ(first["MHS 5m"], 74e6);
       }},
      {"thsUnits", summary, [](const TcpReply& r) {
         const auto first = parseReply(r)["SUMMARY"][0];
         // 91e6 MH/s divided by a million is 91 TH/s.
         EXPECT_EQ(first["THS 5s"], 91);
         EXPECT_EQ(first["THS av"], 74);
         EXPECT_FALSE(first.contains("MHS 5s"));
       }},
      {"devs", R"({"command":"devdetails"})", [](const TcpReply& r) {
         const auto reply = parseReply(r);
         EXPECT_FALSE(reply.contains("DEVDETAILS"));
         EXPECT_FALSE(reply["DEVS"].empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect + " " + c.request);
    Farm().Reset();
    Farm().SetState(kKr5, {{"mhs5s", 91e6}, {"mhs5m", 74e6}});
    // SetFaults returns the machine's state; finding the dialect there shows that it took effect
    // before the exchange is judged.
    EXPECT_EQ(Farm().SetFaults(kKr5, {{"dialect", c.dialect}})["faults"]["dialect"], c.dialect);
    c.check(TcpExchange(kKr5, 4028, c.request));
  }

  // A machine that reads lines answers only after the line end; one that writes lines keeps the
  // connection open after its line.
  Farm().Reset();
  Farm().SetFaults(kKr5, {{"dialect", "lineRequest"}});
  // The request has no line end, so the machine keeps waiting; the exchange gives up after 500 ms
  // with nothing read and the connection still open.
  const TcpReply unanswered = TcpExchange(kKr5, 4028, stats, milliseconds(500));
  EXPECT_FALSE(unanswered.closed);
  EXPECT_TRUE(unanswered.bytes.empty());
  EXPECT_TRUE(parseReply(TcpExchange(kKr5, 4028, stats + "\n")).contains("STATS"));
  Farm().SetFaults(kKr5, {{"dialect", "lineReply"}});
  const TcpReply line = TcpExchange(kKr5, 4028, stats, milliseconds(500));
  EXPECT_FALSE(line.closed);
  // The line end replaces the NUL and the connection stays open, so parseReply does not fit; the
  // JSON parser accepts the trailing newline as white space.
  EXPECT_TRUE(line.bytes.ends_with("}\n"));
  EXPECT_TRUE(nlohmann::json::parse(line.bytes).contains("STATS"));
  Farm().Reset();
}

TEST_F(FarmTest, DrippingMachineSendsItsReplyAByteAtATime) {
  Farm().SetFaults(kKr5, {{"dripMs", 100}});
  const TcpReply reply = TcpExchange(kKr5, 4028, R"({"command":"stats"})", std::chrono::milliseconds(1000));
  EXPECT_FALSE(reply.closed);
  EXPECT_FALSE(reply.bytes.empty());
  // At 100 ms a byte, about 10 bytes arrive within the 1000 ms limit; 50 leaves room for timing
  // and is still far below the full reply.
  EXPECT_LT(reply.bytes.size(), 50u) << "a reply of a kilobyte, a tenth of a second a byte";
}

TEST_F(FarmTest, SlowMachineAnswersLate) {
  Farm().SetFaults(kKr5, {{"slowMs", 1500}});
  // The 500 ms limit runs out before the 1500 ms delay does, so the connection is still open; the
  // next call waits long enough to get the whole reply.
  EXPECT_FALSE(TcpExchange(kKr5, 4028, R"({"command":"stats"})", std::chrono::milliseconds(500)).closed);
  EXPECT_EQ(Cgminer(kKr5, "stats").bytes.back(), '\0');
}

}  // namespace
}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
#include "service/reading/reading.h"

#include "common/text_cut.h"
#include "service/reading/hash_rate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>

namespace kestrium::service {
namespace {

using nlohmann::json;

// Checks how a machine's record, built from its cgminer replies, is turned into one reading of
// rates, temperature, uptime, name, model and pools, together with the member that supplied a
// figure. Small builders here wrap reply elements into records, and two parameterized suites run
// tables of them through ReadingOf, one for rates and one for names. The last test follows a
// reading into the record with AddReading and back out with CarriedReading, so the written form
// and the reader must change together.
json summaryOf(json element) { return {{"summary", {{"SUMMARY", json::array({std::move(element)})}}}}; }

// Takes the record by value and returns it with a STATS list added, so a summary built by
// summaryOf stays beside it and one case can hold both sources.
json withStats(json record, json elements) {
  record["stats"] = {{"STATS", std::move(elements)}};
  return record;
}

// One row per way machines write their rates.
struct RateCase {
  const char* name;
  json record;
  // No value here goes with an empty realtimeFrom: a figure that was not found names no source.
  std::optional<double> realtime;
  std::string realtimeFrom;
  std::optional<double> average;
  std::string averageFrom;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name in place of a
// dump of its bytes.
void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class HashRateForms : public testing::TestWithParam<RateCase> {};

// A text's decimal times the unit may land one step away from the number written in hashes.
testing::AssertionResult same(const std::optional<double>& got, const std::optional<double>& want) {
  // Presence is compared first, so past this line both are set or both are missing and the
  // dereferences below are valid.
  if (got.has_value() != want.has_value()) return testing::AssertionFailure() << "one of the two is no value";
  // The tolerance is relative to the wanted value. When zero is wanted it shrinks to zero too, so
  // a sleeping machine must read as exactly 0.
  if (!got || std::abs(*got - *want) <= std::abs(*want) * 1e-15) return testing::AssertionSuccess();
  return testing::AssertionFailure() << *got << " against " << *want;
}

// The source is checked along with the number, because two members can yield the same rate and
// only the path tells which one was picked.
TEST_P(HashRateForms, InHashesPerSecondWithTheirMember) {
  const RateCase& c = GetParam();
  const Reading reading = ReadingOf(c.record);
  EXPECT_TRUE(same(reading.hashRate5s, c.realtime));
  EXPECT_EQ(reading.from.hashRate5s, c.realtimeFrom);
  EXPECT_TRUE(same(reading.hashRateAverage, c.average));
  EXPECT_EQ(reading.from.hashRateAverage, c.averageFrom);
}

// The two rates are searched for separately. In SummaryFirstThenStats the summary has just an
// average, 10 MHS, so that stays 10e6 while the realtime rate comes from the first STATS element,
// 8 GHS or 8e9. For the realtime rate a shorter window beats a longer one, and within one window
// MHS beats GHS: 1 MHS is taken over 2 GHS. For the average, "MHS 5m" goes before "MHS av", that
// before "GHS av", and a long window such as "GHS 30m" still serves when those are absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, HashRateForms,
    testing::Values(
        RateCase{"SummaryMegahashes",
                 summaryOf({{"MHS 5s", 90.5}, {"MHS av", 88}, {"MHS 1m", 89}, {"MHS 5m", 87}, {"MHS 15m", 86}}),
                 90.5e6, "SUMMARY[0].MHS 5s", 87e6, "SUMMARY[0].MHS 5m"},
        RateCase{"SummaryGigahashes", summaryOf({{"GHS 5s", 95000}, {"GHS av", 94000}}), 95e12, "SUMMARY[0].GHS 5s",
                 94e12, "SUMMARY[0].GHS av"},
        RateCase{"SummaryTerahashes", summaryOf({{"THS 5s", 95.5}, {"THS av", 94}}), 95.5e12, "SUMMARY[0].THS 5s",
                 94e12, "SUMMARY[0].THS av"},
        RateCase{"SummaryKilohashes", summaryOf({{"KHS 5s", 2.5}, {"KHS av", 2}}), 2500, "SUMMARY[0].KHS 5s", 2000,
                 "SUMMARY[0].KHS av"},
        RateCase{"TextInSummary", summaryOf({{"GHS 5s", "2.2329"}, {"GHS av", "1.5698"}}), 2.2329e9,
                 "SUMMARY[0].GHS 5s", 1.5698e9, "SUMMARY[0].GHS av"},
        RateCase{"TextInStats",
                 withStats(summaryOf({{"Elapsed", 5}}),
                           {{{"Type", "KR5"}}, {{"GHS 5s", "504.56"}, {"GHS av", "501.00"}}}),
                 504.56e9, "STATS[1].GHS 5s", 501e9, "STATS[1].GHS av"},
        RateCase{"SleepingMachineWritesZeroAsText", summaryOf({{"GHS 5s", "0.00"}, {"GHS av", "0.00"}}), 0,
                 "SUMMARY[0].GHS 5s", 0, "SUMMARY[0].GHS av"},
        RateCase{"BlanksAroundTheText", summaryOf({{"MHS 5s", " 12.5\t"}, {"MHS av", "+3"}}), 12.5e6,
                 "SUMMARY[0].MHS 5s", 3e6, "SUMMARY[0].MHS av"},
        RateCase{"TwentySecondWindow", summaryOf({{"MHS 20s", 4.5}, {"MHS av", 4}}), 4.5e6, "SUMMARY[0].MHS 20s", 4e6,
                 "SUMMARY[0].MHS av"},
        RateCase{"ShortestWindowWins",
                 summaryOf({{"MHS 20s", 1}, {"GHS 5s", 2}, {"MHS 300s", 3}, {"MHS 1m", 4}, {"GHS 30m", 5}}), 2e9,
                 "SUMMARY[0].GHS 5s", 5e9, "SUMMARY[0].GHS 30m"},
        RateCase{"MegahashesBeforeGigahashesInOneWindow", summaryOf({{"GHS 5s", 2}, {"MHS 5s", 1}}), 1e6,
                 "SUMMARY[0].MHS 5s", std::nullopt, ""},
        RateCase{"AverageOrder", summaryOf({{"GHS 30m", 4}, {"GHS av", 3}, {"MHS av", 2}, {"MHS 5m", 1}}),
                 std::nullopt, "", 1e6, "SUMMARY[0].MHS 5m"},
        RateCase{"AverageSkipsWhatIsNoValue", summaryOf({{"MHS 5m", "n/a"}, {"MHS av", nullptr}, {"GHS av", 3}}),
                 std::nullopt, "", 3e9, "SUMMARY[0].GHS av"},
        // A window without a value leaves the next one to count.
        RateCase{"RealtimeSkipsWhatIsNoValue", summaryOf({{"MHS 5s", ""}, {"MHS 20s", 7}}), 7e6, "SUMMARY[0].MHS 20s",
                 std::nullopt, ""},
        RateCase{"NotDecimalTextsAreNoValue",
                 summaryOf({{"MHS 5s", "1e3"}, {"MHS 10s", "nan"}, {"MHS 15s", "0x10"}, {"MHS 20s", "1.2.3"},
                            {"MHS 25s", true}, {"MHS 30s", "-"}, {"MHS av", "12 34"}}),
                 std::nullopt, "", std::nullopt, ""},
        RateCase{"NotAWindow", summaryOf({{"MHS 5", 1}, {"MHS s", 2}, {"MHS -5s", 3}, {"MHSS 5s", 4}, {"mhs 5s", 5}}),
                 std::nullopt, "", std::nullopt, ""},
        RateCase{"SummaryFirstThenStats",
                 withStats(summaryOf({{"MHS av", 10}}), {{{"GHS 5s", 8}}, {{"GHS 5s", 9}, {"GHS av", 1}}}), 8e9,
                 "STATS[0].GHS 5s", 10e6, "SUMMARY[0].MHS av"},
        RateCase{"NoCgminerReplies", {{"ip", "10.0.0.1"}, {"type", "krx"}}, std::nullopt, "", std::nullopt, ""},
        RateCase{"SummaryNotAnArray", {{"summary", {{"SUMMARY", {{"MHS 5s", 3}}}}}}, std::nullopt, "", std::nullopt,
                 ""}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Texts may have a sign or start with the point, but a blank text is no value rather than zero.
TEST(FigureValue, NumbersAndDecimalTexts) {
  EXPECT_EQ(FigureValue(json(65)), 65);
  EXPECT_EQ(FigureValue(json("-1.5")), -1.5);
  EXPECT_EQ(FigureValue(json(".5")), 0.5);
  EXPECT_EQ(FigureValue(json(" ")), std::nullopt);
  // A one followed by 400 zeros is a well-formed decimal, yet it lies past the largest double,
  // about 1.8e308. It must come out as no value and not as infinity.
  std::string beyondADouble(401, '0');
  beyondADouble[0] = '1';
  EXPECT_EQ(FigureValue(json(beyondADouble)), std::nullopt);
  EXPECT_EQ(FigureValue(json::array({1})), std::nullopt);
}

struct NameCase {
  const char* name;
  json record;
  std::string shown;  // "name"
  // The model may be filled from the STATS type when no device reply gives one, while the shown
  // name leaves the model part empty in that case.
  std::string model;
  std::string modelFrom;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class NameForms : public testing::TestWithParam<NameCase> {};

// The blank between type and model is written even when one or both are empty, which is why a
// record with neither is shown as a single blank.
TEST_P(NameForms, TypeABlankAndModel) {
  const NameCase& c = GetParam();
  const Reading reading = ReadingOf(c.record);
  EXPECT_EQ(reading.name, c.shown);
  EXPECT_EQ(reading.model, c.model);
  EXPECT_EQ(reading.from.model, c.modelFrom);
}

// Shared by the cases that need a known type, so that what differs between them is the device
// reply.
const json kStats = {{"STATS", {{{"Type", "KR5-S"}}}}};

// DEVDETAILS wins over DEVS by being present, even when empty: DevdetailsBeforeDevs ignores the
// model "D" and falls back to the STATS type. In the huge case type and model are cut separately,
// to 63 characters plus the mark, before they are joined, so a long type cannot push the model out
// of the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameForms,
    testing::Values(
        NameCase{"Devdetails", {{"stats", kStats}, {"devdetails", {{"DEVDETAILS", {{{"Model", "S Pro"}}}}}}},
                 "KR5-S S Pro", "S Pro", "DEVDETAILS[0].Model"},
        NameCase{"Devs", {{"stats", kStats}, {"devdetails", {{"DEVS", {{{"Model", "Hydro"}}, {{"Model", "x"}}}}}}},
                 "KR5-S Hydro", "Hydro", "DEVS[0].Model"},
        NameCase{"DevdetailsBeforeDevs",
                 {{"stats", kStats}, {"devdetails", {{"DEVDETAILS", json::array()}, {"DEVS", {{{"Model", "D"}}}}}}},
                 "KR5-S ", "KR5-S", "STATS[0].Type"},
        NameCase{"TypeAlone", {{"stats", kStats}}, "KR5-S ", "KR5-S", "STATS[0].Type"},
        NameCase{"Neither", {{"type", "krx"}}, " ", "", ""},
        NameCase{"NumberWrittenAsJson", {{"devdetails", {{"DEVDETAILS", {{{"Model", 17}}}}}}}, " 17", "17",
                 "DEVDETAILS[0].Model"},
        NameCase{"HugeModelIsCut",
                 {{"stats", {{"STATS", {{{"Type", std::string(100, 't')}}}}}},
                  {"devdetails", {{"DEVDETAILS", {{{"Model", std::string(255 * 1024, 'm')}}}}}}},
                 std::string(63, 't') + std::string(common::kCutMark) + " " + std::string(63, 'm') +
                     std::string(common::kCutMark),
                 std::string(63, 'm') + std::string(common::kCutMark), "DEVDETAILS[0].Model"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(ReadingOf, FiguresPoolsAndTheirSources) {
  // The figures come in mixed forms on purpose: the temperature is a text, the elapsed time a
  // number, and the third pool has a null URL and no status.
  const json record = {
      {"ip", "10.0.0.7"},
      {"type", "kr5"},
      {"temperature", "81.5"},
      {"summary", {{"SUMMARY", {{{"MHS 5s", 1}, {"Elapsed", 99}}}}}},
      {"pools",
       {{"POOLS",
         {{{"URL", "stratum+tcp://a:1"}, {"Status", "Alive"}},
          {{"URL", "stratum+tcp://" + std::string(85 * 1024, 'b')}, {"Status", "Dead"}},
          {{"URL", nullptr}},
          {{"URL", "stratum+tcp://d:4"}, {"Status", "Alive"}}}}}}};
  const Reading r = ReadingOf(record);
  EXPECT_EQ(r.temperature, 81.5);
  EXPECT_EQ(r.from.temperature, "temperature");
  EXPECT_EQ(r.uptime, 99);  // no "uptime" in the record: the cgminer's elapsed time
  EXPECT_EQ(r.from.uptime, "SUMMARY[0].Elapsed");
  ASSERT_EQ(r.pools.size(), 3u);  // the three a machine holds
  EXPECT_EQ(r.pools[0].url, "stratum+tcp://a:1");
  EXPECT_TRUE(r.pools[0].Alive());
  // The scheme takes 14 characters, so 14 + 241 = 255 characters of the URL stay in front of the
  // mark.
  EXPECT_EQ(r.pools[1].url, "stratum+tcp://" + std::string(241, 'b') + std::string(common::kCutMark));
  EXPECT_FALSE(r.pools[1].Alive());
  // A null URL and a missing status both become empty texts, and the pool keeps its place in the
  // list.
  EXPECT_EQ(r.pools[2].url, "");
  EXPECT_EQ(r.pools[2].status, "");

  // A one-shot record: the temperature in "tempAndSpeed"; a kr5 "uptime" wins over the elapsed time.
  const Reading oneShot = ReadingOf({{"tempAndSpeed", {{"temperature", 70}}},
                                     {"uptime", 5},
                                     {"summary", {{"SUMMARY", {{{"Elapsed", 99}}}}}}});
  EXPECT_EQ(oneShot.temperature, 70);
  EXPECT_EQ(oneShot.from.temperature, "tempAndSpeed.temperature");
  EXPECT_EQ(oneShot.uptime, 5);
  EXPECT_EQ(oneShot.from.uptime, "uptime");

  // Members that are present but hold no number count as absent, and a record without a pools
  // reply gives an empty list.
  const Reading none = ReadingOf({{"temperature", "hot"}, {"uptime", nullptr}});
  EXPECT_EQ(none.temperature, std::nullopt);
  EXPECT_EQ(none.uptime, std::nullopt);
  EXPECT_TRUE(none.pools.empty());
}

TEST(ReadingJson, TheRecordCarriesWhatTheWatchReadsBack) {
  // One rate, an elapsed time and a type are given; the average and the temperature are left out
  // to show how missing figures are written.
  json record = withStats(summaryOf({{"GHS 5s", "504.5"}, {"Elapsed", 7}}), {{{"Type", "KR5"}}});
  record["pools"] = {{"POOLS", {{{"URL", "u"}, {"Status", "Alive"}}}}};
  AddReading(record);
  // Missing figures are written as null, but their names are left out of "from". The rate is
  // already in hashes, 504.5 GHS being 504500000000.
  EXPECT_EQ(record["reading"],
            json::parse(R"({"hashRate5s":504500000000.0,"hashRateAverage":null,"temperature":null,"uptime":7,
                            "name":"KR5 ","model":"KR5","pools":[{"url":"u","status":"Alive"}],
                            "from":{"hashRate5s":"SUMMARY[0].GHS 5s","uptime":"SUMMARY[0].Elapsed",
                                    "model":"STATS[0].Type"}})"));
  const Reading carried = CarriedReading(record);
  // Reading back and writing again must give the same JSON, so a member added to one direction
  // alone would be lost here.
  EXPECT_EQ(ReadingJson(carried), record["reading"]);
  // A record that was never given a reading carries an empty one instead of failing.
  EXPECT_EQ(CarriedReading({{"ip", "10.0.0.1"}}).hashRate5s, std::nullopt);
}

}  // namespace
}  // namespace kestrium::service

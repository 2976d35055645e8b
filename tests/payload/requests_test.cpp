// SPDX-License-Identifier: Apache-2.0
#include "payload/requests.h"

#include <gtest/gtest.h>

namespace kestrium::payload {
namespace {

using nlohmann::json;

// These tests feed JSON values to the request decoders and check which shapes they accept. The
// types are strict: a member of the wrong kind fails the whole request, with an error that names
// the member where the text is checked. Missing and null members become zero, empty text or an
// empty list. Limits on the values are not applied here.
struct RangeCase {
  const char* body;
  bool ok;
  std::int64_t ip1;
  std::size_t ipFirst;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.body; }

class RangeDecode : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeDecode, DecodesStrictly) {
  const RangeCase& c = GetParam();
  auto decoded = DecodeWSRangeScanRequest(json::parse(c.body));
  // This must be a fatal check: the lines after it read the value or the error according to c.ok,
  // and the wrong one may not be there.
  ASSERT_EQ(decoded.has_value(), c.ok) << c.body;
  if (c.ok) {
    EXPECT_EQ(decoded->Ip1, c.ip1);
    EXPECT_EQ(decoded->IpFirst.size(), c.ipFirst);
  } else {
    EXPECT_NE(decoded.error().text.find("ip1"), std::string::npos) << decoded.error().text;
  }
}

// Numbers must be written as integers, so 1.0 is refused although it is whole. 300 and -1 pass
// unchanged, an unknown member is ignored, and a request that is null as a whole decodes like an
// empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeDecode,
    testing::Values(RangeCase{R"({"ip1":192,"ip2":168,"ip3":1,"ip4":1,"ip5":1,"ip6":255,"ipFirst":["a"]})", true, 192, 1},
                    RangeCase{R"({"ip1":1.5})", false, 0, 0},
                    RangeCase{R"({"ip1":1.0})", false, 0, 0},
                    RangeCase{R"({"ip1":"1"})", false, 0, 0},
                    RangeCase{R"({"ip1":true})", false, 0, 0},
                    RangeCase{R"({"ip1":3})", true, 3, 0},           // no ipFirst: empty list
                    RangeCase{R"({"ip1":null,"ipFirst":null})", true, 0, 0},
                    RangeCase{R"({"ip1":300,"other":{}})", true, 300, 0},  // range checks come later
                    RangeCase{R"({"ip1":-1})", true, -1, 0},
                    RangeCase{R"(null)", true, 0, 0}));

TEST(RequestsTest, RecordThatIsNotAnObjectFails) {
  EXPECT_FALSE(DecodeWSRangeScanRequest(json::array()).has_value());
  EXPECT_FALSE(DecodeIPsRequest(json("text")).has_value());
  EXPECT_FALSE(DecodeChangePoolsRequest(json(5)).has_value());
}

// A null in the list becomes an empty text and keeps its place, so two entries stay two; a number
// fails the request.
TEST(RequestsTest, IpFirstMustHoldTexts) {
  auto decoded = DecodeWSCIDRScanRequest(json::parse(R"({"host":"10.0.0.0/24","ipFirst":[1]})"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_NE(decoded.error().text.find("ipFirst"), std::string::npos);
  auto ok = DecodeWSCIDRScanRequest(json::parse(R"({"host":"10.0.0.0/24","ipFirst":["10.0.0.1",null]})"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Host, "10.0.0.0/24");
  EXPECT_EQ(ok->IpFirst, (std::vector<std::string>{"10.0.0.1", ""}));
}

// A single record is not taken as a list of one, and one bad entry fails the whole list. An empty
// object still yields an entry, hence the size of 3, while null gives an empty list.
TEST(RequestsTest, LocateListMustBeAnArray) {
  EXPECT_FALSE(DecodeIPTypes(json::parse(R"({"ip":"1.2.3.4","type":"kr5"})")).has_value());
  EXPECT_FALSE(DecodeIPTypes(json::parse(R"([{"ip":1}])")).has_value());
  EXPECT_FALSE(DecodeIPTypes(json::parse(R"([5])")).has_value());
  auto list = DecodeIPTypes(json::parse(R"([{"ip":"1.2.3.4","type":"kr5"},{"ip":"1.2.3.5"},{}])"));
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].Type, "kr5");
  EXPECT_EQ((*list)[1].Type, "");
  EXPECT_TRUE(DecodeIPTypes(json(nullptr))->empty());
}

TEST(RequestsTest, ChangePoolsReadsEveryMemberAndRefusesATextBoolean) {
  auto decoded = DecodeChangePoolsRequest(json::parse(R"({
    "username":"u","password":"p","type":"krx","ip":"10.0.5.77",
    "pool1url":"a","pool1user":"w1","pool1pwd":"",
    "pool2url":"b","pool2user":"w2","pool2pwd":"x",
    "pool3url":"c","pool3user":"w3","pool3pwd":"y","ipSuffix":true})"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Type, "krx");
  EXPECT_EQ(decoded->Pool2user, "w2");
  EXPECT_EQ(decoded->Pool3pwd, "y");
  EXPECT_TRUE(decoded->IpSuffix);

  // The word "true" in quotes is a text, and is not converted to a boolean.
  auto wrong = DecodeChangePoolsRequest(json::parse(R"({"ipSuffix":"true"})"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().text.find("ipSuffix"), std::string::npos);
}

// A lone address given as text is refused, not wrapped into a list.
TEST(RequestsTest, IPsRequestWithoutIpsIsEmpty) {
  auto decoded = DecodeIPsRequest(json::object());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->Ips.empty());
  EXPECT_FALSE(DecodeIPsRequest(json::parse(R"({"ips":"1.2.3.4"})")).has_value());
}

}  // namespace
}  // namespace kestrium::payload

// SPDX-License-Identifier: Apache-2.0
#include "controller/ipReport/ip_report.h"
#include "service/system_info/ip_report_listener.h"
#include "support/capturing_sink.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "support/wine.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrium::controller {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using service::IPReportListener;
using service::kIPReportsKept;

// A listener on 127.0.0.1:<any port>, its io_context on a thread of its own.
class IPReportTest : public testing::Test {
 protected:
  // Follows a machine's report from the UDP datagram to the last report, the list of kept reports
  // and the HTTP routes that show them. The fixture sends real loopback datagrams to a listener on
  // another thread, so its tests poll for the outcome. The IPReportHandleTest cases call
  // handleClient directly with a fixed sender and time and need no waiting.
  void SetUp() override {
    // Port 0 lets the system pick a free one. The endpoint is checked before io_ runs, so StartUDP
    // has to bind before it returns.
    listener_.StartUDP(io_.get_executor(), lines_, {asio::ip::make_address_v4("127.0.0.1"), 0});
    ASSERT_TRUE(listener_.LocalEndpoint().has_value());
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    // The stop must come before the join: work_ keeps run() from returning, and the join would
    // wait forever.
    io_.stop();
    thread_.join();
  }

  // From 127.0.0.1, or from another loopback address.
  void send(const std::string& datagram, const char* from = "127.0.0.1") {
    // Binding to the given address makes it the sender the listener sees; port 0 takes any free
    // port.
    udp::socket sender(client_, udp::endpoint(asio::ip::make_address_v4(from), 0));
    sender.send_to(asio::buffer(datagram), *listener_.LocalEndpoint());
  }

  // Declared before services_, so it is destroyed after the listener that works on it.
  asio::io_context io_;
  // Without it, run() would return as soon as nothing was pending.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  // Never run: the sends on it are blocking calls.
  asio::io_context client_;
  test::CapturingSink lines_;
  service::Services services_{lines_};
  // Refers into services_, which therefore has to be declared first.
  IPReportListener& listener_ = services_.ipReports();
  std::thread thread_;
};

// Polls up to 200 times, 10 ms apart, so for about two seconds, and gives nullptr after that. It
// waits for a key and not just for a report, because an earlier report may still be the last one.
std::shared_ptr<const nlohmann::json> waitForReport(const IPReportListener& listener, const char* key) {
  for (int i = 0; i < 200; ++i) {
    if (auto report = listener.ReceivedData(); report && report->contains(key)) return report;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// Same polling, but on the number of kept reports. The count is a total since the last reset, not
// the number of new arrivals.
bool waitForKept(const IPReportListener& listener, std::size_t count) {
  for (int i = 0; i < 200; ++i) {
    if (listener.ReceivedReports().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(IPReportTest, ObjectIsKeptWithTheTimeOfReceipt) {
  // Taken before the send and in whole seconds like the stamp, so the stamp cannot be smaller; the
  // five seconds above it leave room for delivery. The "time" inside the datagram must lose to the
  // stamp.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  send(R"({"ip":"127.1.0.7","mac":"aa:bb:cc:dd:ee:ff","time":"forged","extra":{"n":[1,2]}})");
  auto report = waitForReport(listener_, "ip");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ((*report)["ip"], "127.1.0.7");
  EXPECT_EQ((*report)["mac"], "aa:bb:cc:dd:ee:ff");
  EXPECT_EQ((*report)["extra"]["n"][1], 2);
  ASSERT_TRUE((*report)["time"].is_number_integer());
  EXPECT_GE((*report)["time"].get<long long>(), before);
  EXPECT_LE((*report)["time"].get<long long>(), before + 5);
}

const auto kSource = asio::ip::make_address("127.1.0.1");

// The bad datagrams come with time 2, so even a changed stamp on the last report would show.
// "null", "[1,2]" and "42" are valid JSON and are still turned away, since they are not objects.
TEST(IPReportHandleTest, DatagramsThatAreNotObjectsLeaveTheLastReport) {
  IPReportListener listener;
  const std::string good = R"({"ip":"127.1.0.1"})";
  listener.handleClient(good, kSource, 1);
  for (const std::string& bad : std::vector<std::string>{"null", "[1,2]", "42", "\"text\"", "not json", "{\"ip\":", ""}) {
    listener.handleClient(bad, kSource, 2);
    ASSERT_NE(listener.ReceivedData(), nullptr);
    EXPECT_EQ(*listener.ReceivedData(), nlohmann::json::parse(R"({"ip":"127.1.0.1","time":1})")) << bad;
    EXPECT_EQ(listener.ReceivedReports(),
              nlohmann::json::parse(R"([{"ip":"127.1.0.1","source":"127.1.0.1","time":1}])")) << bad;
  }
}

// The kept entry takes "source" and "time" from the arguments of handleClient, not from the
// datagram, and drops members such as "model".
TEST(IPReportHandleTest, KeptReportHoldsIpAndMacAsSentAndTheSendersAddress) {
  struct Case {
    const char* datagram;
    const char* kept;
  };
  for (const Case& c : {
           Case{R"({"ip":"10.0.0.7","mac":"AA:BB","model":"x","source":"forged","time":"forged"})",
                R"({"ip":"10.0.0.7","mac":"AA:BB","source":"127.1.0.1","time":5})"},
           // A member the report lacks stays out; other values pass unchanged, as ipReport gives them.
           Case{R"({"mac":"AA:BB"})", R"({"mac":"AA:BB","source":"127.1.0.1","time":5})"},
           Case{R"({})", R"({"source":"127.1.0.1","time":5})"},
           Case{R"({"ip":null,"mac":[1,{"a":2.5}]})", R"({"ip":null,"mac":[1,{"a":2.5}],"source":"127.1.0.1","time":5})"},
           Case{R"({"ip":3232235777,"mac":true})", R"({"ip":3232235777,"mac":true,"source":"127.1.0.1","time":5})"},
       }) {
    IPReportListener listener;
    listener.handleClient(std::string_view(c.datagram), kSource, 5);
    EXPECT_EQ(listener.ReceivedReports(), nlohmann::json::array({nlohmann::json::parse(c.kept)})) << c.datagram;
    // The last report itself is still the whole object.
    auto whole = nlohmann::json::parse(c.datagram);
    // Only "time" is replaced here: in the last report a "source" sent by the machine stays as it
    // came.
    whole["time"] = 5;
    EXPECT_EQ(*listener.ReceivedData(), whole) << c.datagram;
  }
}

TEST(IPReportHandleTest, KeepsTheNewest256NewestFirst) {
  IPReportListener listener;
  constexpr int kSent = 300;
  // n serves as the time too, so the position of each kept report can be checked. Of 300 reports
  // the 44 oldest, 0 to 43, fall out.
  for (int n = 0; n < kSent; ++n) {
    listener.handleClient(nlohmann::json{{"ip", "10.0.1." + std::to_string(n % 256)}, {"n", n}}.dump(), kSource, n);
  }
  const nlohmann::json kept = listener.ReceivedReports();
  ASSERT_EQ(kept.size(), kIPReportsKept);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Index 0 holds report 299, whose address ends in 299 % 256 = 43; index 255 holds report 44.
    const long long n = kSent - 1 - static_cast<long long>(i);
    ASSERT_EQ(kept[i]["time"], n) << i;
    ASSERT_EQ(kept[i]["ip"], "10.0.1." + std::to_string(n % 256)) << i;
  }
}

TEST_F(IPReportTest, DatagramOver1024BytesIsDropped) {
  // Puts a known report in place first, so that a wrongly accepted one would visibly replace it.
  send(R"({"ip":"127.1.0.1"})");
  ASSERT_NE(waitForReport(listener_, "ip"), nullptr);
  // Its start would parse: only its length rules it out.
  send(R"({"ip":"127.1.0.9","oversize":true})" + std::string(1100, ' '));
  // A dropped datagram gives nothing to poll for, so a fixed pause gives the listener time to take
  // it in.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ((*listener_.ReceivedData())["ip"], "127.1.0.1");
  // The drop must not count as a failure of the server either.
  EXPECT_FALSE(listener_.UDPServerError().has_value());
}

TEST_F(IPReportTest, SecondOfTwoReportsWins) {
  send(R"({"ip":"127.1.0.3","first":true})");
  send(R"({"ip":"127.1.0.4","second":true})");
  // Waits for the key that only the second report has. The second replaces the whole object and is
  // not merged into it, so "first" must be gone.
  auto report = waitForReport(listener_, "second");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ((*report)["ip"], "127.1.0.4");
  EXPECT_FALSE(report->contains("first"));
}

// The three handlers over HTTP, in front of the fixture's listener.
class IPReportRoutesTest : public IPReportTest {
 protected:
  // The handlers use services_ of the base fixture, which is built before this member and
  // destroyed after it.
  test::TestServer server_{[this](http::Engine& engine) {
    engine.Group("/api/v1/")
        .Get("initIPReport", [this](http::Context& ctx) { return InitIPReport(services_, ctx); })
        .Get("ipReport", [this](http::Context& ctx) { return IPReport(services_, ctx); })
        .Get("ipReports", [this](http::Context& ctx) { return IPReports(services_, ctx); });
  }};

  nlohmann::json get(const char* route) {
    const auto reply = test::HttpGet(server_.Url(std::string("/api/v1/") + route));
    // Not an ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(reply.status, 200) << route;
    return nlohmann::json::parse(reply.body);
  }
};

TEST_F(IPReportRoutesTest, ReportsFromSeveralSourcesAreListedNewestFirstUntilInit) {
  if (test::RunningUnderWine()) GTEST_SKIP() << "Wine gives every loopback sender as 127.0.0.1";
  EXPECT_EQ(get("ipReports"), nlohmann::json::parse(R"({"code":200,"data":[],"message":"OK"})"));
  // The second report names an address other than its sender's, which shows that "source" comes
  // from the socket.
  const std::vector<std::pair<std::string, const char*>> sent = {
      {R"({"ip":"127.1.0.21","mac":"aa:00:00:00:00:21"})", "127.1.0.21"},
      {R"({"ip":"127.1.0.99","mac":"aa:00:00:00:00:22"})", "127.1.0.22"},
      {R"({"ip":"127.1.0.23","extra":{"n":1}})", "127.0.0.1"},
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    send(sent[i].first, sent[i].second);
    // One at a time, so that the order of arrival is the order of sending.
    ASSERT_TRUE(waitForKept(listener_, i + 1)) << sent[i].first;
  }

  const nlohmann::json reports = get("ipReports");
  EXPECT_EQ(reports["code"], 200);
  EXPECT_EQ(reports["message"], "OK");
  ASSERT_EQ(reports["data"].size(), 3u);
  const nlohmann::json& data = reports["data"];
  for (std::size_t i = 0; i < 3; ++i) {
    // Newest first: data[0] belongs to sent[2] and data[2] to sent[0].
    const auto& [datagram, from] = sent[2 - i];
    auto expected = nlohmann::json::parse(datagram);
    expected.erase("extra");
    expected["source"] = from;
    // The time of receipt cannot be known beforehand, so it is taken from the answer, and its type
    // is checked below.
    expected["time"] = data[i]["time"];
    EXPECT_EQ(data[i], expected) << i;
    EXPECT_TRUE(data[i]["time"].is_number_integer()) << i;
  }
  // ipReport answers as it always has: the whole last report.
  auto whole = nlohmann::json::parse(sent[2].first);
  whole["time"] = data[0]["time"];
  EXPECT_EQ(get("ipReport"), nlohmann::json({{"code", 200}, {"data", whole}, {"message", "OK"}}));

  // Clears both the kept list and the last report, as the next two answers show.
  EXPECT_EQ(get("initIPReport"), nlohmann::json::parse(R"({"code":200,"data":null,"message":"OK"})"));
  EXPECT_EQ(get("ipReports"), nlohmann::json::parse(R"({"code":200,"data":[],"message":"OK"})"));
  EXPECT_EQ(get("ipReport"), nlohmann::json::parse(R"({"code":200,"data":null,"message":"OK"})"));

  // The reset does not stop the listener, and the count of kept reports starts again from one.
  send(R"({"ip":"127.1.0.24"})", "127.1.0.24");
  ASSERT_TRUE(waitForKept(listener_, 1));
  EXPECT_EQ(get("ipReports")["data"][0]["source"], "127.1.0.24");
}

TEST(IPReportBindTest, TakenPortIsReportedAndNotRetried) {
  asio::io_context io;
  // Holds the port for the whole test, so the listener's bind to the same endpoint has to fail.
  udp::socket holder(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  test::CapturingSink lines;
  IPReportListener listener;
  listener.StartUDP(io.get_executor(), lines, holder.local_endpoint());
  // io is never run here, so the error has to be set before StartUDP returns.
  ASSERT_TRUE(listener.UDPServerError().has_value());
  // The cause is built from the error code because its wording differs between platforms.
  EXPECT_NE(listener.UDPServerError()->find(
                ": bind: " + boost::system::error_code(asio::error::address_in_use).message()),
            std::string::npos)
      << *listener.UDPServerError();
  EXPECT_FALSE(listener.LocalEndpoint().has_value());
}

}  // namespace
}  // namespace kestrium::controller

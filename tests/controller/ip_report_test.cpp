#include "controller/ipReport/ip_report.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrium::controller {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// A listener on 127.0.0.1:<any port>, its io_context on a thread of its own.
class IPReportTest : public testing::Test {
 protected:
  void SetUp() override {
    listener_.StartUDP(io_.get_executor(), {asio::ip::make_address_v4("127.0.0.1"), 0});
    ASSERT_TRUE(listener_.LocalEndpoint().has_value());
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    io_.stop();
    thread_.join();
  }

  void send(const std::string& datagram) {
    udp::socket sender(client_, udp::v4());
    sender.send_to(asio::buffer(datagram), *listener_.LocalEndpoint());
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  asio::io_context client_;
  IPReportListener listener_;
  std::thread thread_;
};

std::shared_ptr<const nlohmann::json> waitForReport(const IPReportListener& listener, const char* key) {
  for (int i = 0; i < 200; ++i) {
    if (auto report = listener.ReceivedData(); report && report->contains(key)) return report;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

TEST_F(IPReportTest, ObjectIsKeptWithTheTimeOfReceipt) {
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

TEST(IPReportHandleTest, DatagramsThatAreNotObjectsLeaveTheLastReport) {
  IPReportListener listener;
  const std::string good = R"({"ip":"127.1.0.1"})";
  listener.handleClient(good, 1);
  for (const std::string& bad : std::vector<std::string>{"null", "[1,2]", "42", "\"text\"", "not json", "{\"ip\":", ""}) {
    listener.handleClient(bad, 2);
    ASSERT_NE(listener.ReceivedData(), nullptr);
    EXPECT_EQ(*listener.ReceivedData(), nlohmann::json::parse(R"({"ip":"127.1.0.1","time":1})")) << bad;
  }
}

TEST_F(IPReportTest, DatagramOver1024BytesIsDropped) {
  send(R"({"ip":"127.1.0.1"})");
  ASSERT_NE(waitForReport(listener_, "ip"), nullptr);
  // Its start would parse: only its length rules it out.
  send(R"({"ip":"127.1.0.9","oversize":true})" + std::string(1100, ' '));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ((*listener_.ReceivedData())["ip"], "127.1.0.1");
  EXPECT_FALSE(listener_.UDPServerError().has_value());
}

TEST_F(IPReportTest, SecondOfTwoReportsWins) {
  send(R"({"ip":"127.1.0.3","first":true})");
  send(R"({"ip":"127.1.0.4","second":true})");
  auto report = waitForReport(listener_, "second");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ((*report)["ip"], "127.1.0.4");
  EXPECT_FALSE(report->contains("first"));
}

TEST(IPReportBindTest, TakenPortIsReportedAndNotRetried) {
  asio::io_context io;
  udp::socket holder(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  IPReportListener listener;
  listener.StartUDP(io.get_executor(), holder.local_endpoint());
  ASSERT_TRUE(listener.UDPServerError().has_value());
  EXPECT_NE(listener.UDPServerError()->find("ddress already in use"), std::string::npos)
      << *listener.UDPServerError();
  EXPECT_FALSE(listener.LocalEndpoint().has_value());
}

}  // namespace
}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// Decoding one cgminer "stats" reply of about 49 KB (written here, within the reply's value bound):
// the clean reply, and the same reply broken the ways machines break it (no comma between the
// objects of "STATS", bare nan and inf, a \' escape, a raw line end inside a text, bytes after the
// object). Prints the median time of each and their ratio; never fails.
#include "service/base/device_reply.h"
#include "service/base/limits.h"

#include "support/run_coroutine.h"

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kestrium;

constexpr int kRounds = 1000;
constexpr std::size_t kBoards = 6;
constexpr std::size_t kMembersPerBoard = 330;

// The objects of "STATS", each joined to the next by `between` ("" leaves out the comma); the first carries `version` as its
// "Version" member.
std::string statsReply(std::string_view between, std::string_view version, std::string_view oddValue,
                       std::string_view after) {
  std::string reply = R"({"STATUS":[{"STATUS":"S","When":1700000000,"Code":70,"Msg":"CGMiner stats","Description":"cgminer 4.11.1"}],"STATS":[)";
  reply += R"({"CGMiner":"4.11.1","Miner":"1.0.3","Version":")" + std::string(version) + R"(","Type":"KR5 Bench"})";
  for (std::size_t board = 0; board < kBoards; ++board) {
    reply += between;
    reply += "{\"STATS\":" + std::to_string(board) + ",\"ID\":\"KR5" + std::to_string(board) + "\",\"Rate\":" +
             std::string(oddValue);
    for (std::size_t m = 0; m < kMembersPerBoard; ++m) {
      reply += ",\"chain_rate" + std::to_string(m) + "\":" + std::to_string(30000 + m * 7) + "." +
               std::to_string(m % 100);
    }
    reply += "}";
  }
  return reply + R"(],"id":1})" + std::string(after);
}

// Median microseconds of decoding `reply`, and whether it decoded (else the error is printed).
std::pair<double, bool> measure(const std::string& reply) {
  transport::BlockingPool jsonThreads(service::kJsonThreads);
  std::vector<double> micros;
  bool decoded = false;
  std::string error;
  test::RunCoroutine([&]() -> boost::asio::awaitable<bool> {
    for (int round = 0; round < kRounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      auto result = co_await service::DecodeCgminerReply(jsonThreads, reply);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      decoded = result.has_value();
      if (!decoded) error = result.error().text;
    }
    co_return true;
  }());
  if (!decoded) std::printf("error: %s\n", error.c_str());
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  return {micros[micros.size() / 2], decoded};
}

}  // namespace

int main() {
  const std::string clean = statsReply(",", "1.0.3", "1.5", "");
  std::string broken = statsReply("", R"(\'1.0.3\')", "nan", "\x01\x02 stray");
  broken.insert(broken.find("\"Version\""), "\"Note\":\"line one\nline two\",");
  // The same size as the clean one, give or take a few bytes.
  std::printf("clean reply %zu bytes, broken reply %zu bytes, value bound %zu\n", clean.size(), broken.size(),
              service::kReplyValueLimit);
  const auto [cleanMicros, cleanDecoded] = measure(clean);
  const auto [brokenMicros, brokenDecoded] = measure(broken);
  std::printf("clean:  %8.1f us median of %d (%s)\n", cleanMicros, kRounds, cleanDecoded ? "decoded" : "NOT decoded");
  std::printf("broken: %8.1f us median of %d (%s)\n", brokenMicros, kRounds, brokenDecoded ? "decoded" : "NOT decoded");
  std::printf("broken / clean: %.2f\n", brokenMicros / cleanMicros);
  return 0;
}

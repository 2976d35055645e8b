// SPDX-License-Identifier: Apache-2.0
// The answer to one HTTP request as the server keeps it until it is written: status, header
// fields and a body held in memory.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrium::http {

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};

  void SetHeader(std::string_view name, std::string value) {
    for (auto& [key, existing] : headers) {
      if (key == name) {
        existing = std::move(value);
        return;
      }
    }
    headers.emplace_back(std::string(name), std::move(value));
  }
  std::string_view Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return {};
  }
};

inline constexpr std::string_view kPlainText = "text/plain";
inline constexpr std::string_view kNotFoundText = "404 page not found";

// A short plain-text answer: "403 forbidden", "404 page not found" ...
inline Answer PlainAnswer(int status, std::string_view text) {
  Answer answer;
  answer.status = status;
  answer.SetHeader("Content-Type", std::string(kPlainText));
  answer.body = text;
  return answer;
}

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
// A line sink that keeps what it is given, for in-process tests that look at the program's
// console lines. Safe from any thread.
#pragma once

#include "common/line_sink.h"

#include <mutex>
#include <string>
#include <string_view>

namespace kestrium::test {

class CapturingSink final : public common::LineSink {
 public:
  void Out(std::string_view text) override {
    std::lock_guard lock(mutex_);
    out_ += text;
  }
  void Err(std::string_view text) override {
    std::lock_guard lock(mutex_);
    err_ += text;
  }

  // Everything written to standard output (standard error) since the start or the last Clear().
  std::string OutText() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string ErrText() const {
    std::lock_guard lock(mutex_);
    return err_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    out_.clear();
    err_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
};

}  // namespace kestrium::test

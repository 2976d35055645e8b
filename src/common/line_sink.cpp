// SPDX-License-Identifier: Apache-2.0
#include "common/line_sink.h"

#include <cstdio>
#include <string>

namespace kestrium::common {
namespace {

// One write of the whole text, so lines of concurrent writers never interleave inside a line.
void write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void ConsoleSink::Out(std::string_view text) { write(stdout, text); }

void ConsoleSink::Err(std::string_view text) { write(stderr, text); }

void LogFailure::operator()(std::exception_ptr failure) const {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    lines.Err(std::string(what) + " failed: " + e.what() + "\n");
  } catch (...) {
    lines.Err(std::string(what) + " failed\n");
  }
}

}  // namespace kestrium::common

// SPDX-License-Identifier: Apache-2.0
// Where the program's lines for the console go: standard output and standard error for the
// process, a capturing sink in tests. Every line the program writes passes through the one sink
// it is given (the request log and the process's start-up lines in main/ aside).
#pragma once

#include <exception>
#include <string_view>

namespace kestrium::common {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes `text` as it stands (a line carries its own "\n") to standard output or standard
  // error, at once. Safe from any thread.
  virtual void Out(std::string_view text) = 0;
  virtual void Err(std::string_view text) = 0;
};

// The process's own standard output and standard error.
class ConsoleSink final : public LineSink {
 public:
  void Out(std::string_view text) override;
  void Err(std::string_view text) override;
};

// The completion of a coroutine spawned on its own: an exception that ended it (a bug) becomes the
// line "<what> failed: <its text>" ("<what> failed" for one that is no std::exception) on standard
// error; a coroutine that returned writes nothing. `what` names a fixed text.
struct LogFailure {
  LineSink& lines;
  std::string_view what;

  void operator()(std::exception_ptr failure) const;
};

}  // namespace kestrium::common

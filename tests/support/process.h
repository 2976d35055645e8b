// Runs a program for a test: arguments and extra environment, standard output and error captured
// to files, waiting with a time limit, and a stop by PID.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrium::test {

class ChildProcess {
 public:
  // `env` entries ("NAME=value") are added to the test's environment; "NAME=" with nothing after
  // the "=" removes NAME.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // The exit status, or nullopt when the child still runs after `limit`. A child ended by a
  // signal gives 128 + the signal number.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  bool Running();
  void Signal(int signal);

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until `text` appears in standard output or error; false after `limit`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

 private:
  int pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path dir_;
};

}  // namespace kestrium::test

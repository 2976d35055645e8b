// SPDX-License-Identifier: Apache-2.0
// Runs a program for a test: arguments and extra environment, standard output and error captured
// to files, waiting with a time limit, and a stop by PID. On a terminal of its own, the program
// gets keys typed at it (Ctrl+C, as an operator presses it) and its output is captured as stdout.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrium::test {

class ChildProcess {
 public:
  struct OnTerminal {};
  // `env` entries ("NAME=value") are added to the test's environment; "NAME=" with nothing after
  // the "=" removes NAME.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});
  // The same on a new pseudo-terminal.
  ChildProcess(OnTerminal, const std::string& program, const std::vector<std::string>& args,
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
  // Writes keys to the program's terminal ("\x03" is Ctrl+C); only for a program on a terminal.
  void Type(std::string_view keys);

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until `text` appears in standard output or error; false after `limit`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

 private:
  int pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path dir_;
  int terminal_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread copier_;  // the terminal's output into the stdout file
};

}  // namespace kestrium::test

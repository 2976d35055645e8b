// SPDX-License-Identifier: Apache-2.0
#include "support/process.h"

#include "support/files.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a child either with its output sent straight to files or on a pseudo-terminal whose
// output a thread copies into the same stdout file, so reading the output works alike for both.
// Wait polls for the exit and keeps the status in status_, which Running, Signal and the
// destructor depend on. The output files live in a temporary folder that the destructor removes
// last, after the copier thread has ended.
extern char** environ;

namespace kestrium::test {
namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) result.emplace_back(*entry);
  for (const std::string& change : extra) {
    // The name keeps its "=", so changing "PATH=" leaves "PATHS=x" alone. A change no longer than
    // its name, such as "PATH=", only removes.
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(result, [&](const std::string& e) { return e.starts_with(name); });
    if (change.size() > name.size()) result.push_back(change);
  }
  return result;
}

std::filesystem::path makeFolder() {
  char pattern[] = "/tmp/kestrium-child-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A program's argument and environment vectors, as exec takes them.
struct Command {
  Command(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env)
      : argvText{program}, envText(mergedEnvironment(env)) {
    argvText.insert(argvText.end(), args.begin(), args.end());
    // Pointers are taken only once argvText is complete: adding a string later could move the
    // others and leave these dangling. The same holds for envText.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> argvText;
  std::vector<std::string> envText;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
    : dir_(makeFolder()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Command command(program, args, env);
  // posix_spawn returns its error number instead of setting errno, and takes the program as a path
  // without searching PATH.
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, command.argv.data(), command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

ChildProcess::ChildProcess(OnTerminal, const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
    : dir_(makeFolder()) {
  // The terminal carries both output streams, so this empty file is there just for Stderr and
  // WaitForOutput to read.
  std::ofstream(dir_ / "stderr").flush();
  // Built before the fork: in the child, another thread's lock on the heap could stay held
  // forever, so it should not allocate there.
  Command command(program, args, env);
  pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("cannot open a terminal for " + program);
  if (pid_ == 0) {
    execve(program.c_str(), command.argv.data(), command.envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffered output inherited
    // from the test; the caller sees the failure as exit status 127 from Wait.
    _exit(127);
  }
  copier_ = std::thread([this] {
    std::ofstream out(dir_ / "stdout", std::ios::binary);
    char chunk[4096];
    while (!stopping_) {
      pollfd ready{.fd = terminal_, .events = POLLIN, .revents = 0};
      // The short timeout lets the loop notice stopping_ even while some process still holds the
      // terminal open and silent.
      if (poll(&ready, 1, 50) <= 0) continue;
      const ssize_t got = read(terminal_, chunk, sizeof chunk);
      if (got <= 0) break;  // every holder of the terminal's other end is gone
      out.write(chunk, got);
      // Without the flush, WaitForOutput could miss text still sitting in the stream's buffer.
      out.flush();
    }
  });
}

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Collects the killed child so that it does not stay a zombie.
    Wait(std::chrono::seconds(5));
  }
  stopping_ = true;
  // The thread reads terminal_ and writes into dir_, so it must end before either goes away.
  if (copier_.joinable()) copier_.join();
  if (terminal_ >= 0) close(terminal_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // waitpid reports an exit only once, so later calls answer from status_.
  while (!status_) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // A child killed by SIGKILL (9) gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    // Checked after waitpid, so a limit of 0 still looks once, which is what Running needs.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

bool ChildProcess::Running() { return !Wait(std::chrono::milliseconds(0)).has_value(); }

void ChildProcess::Signal(int signal) {
  // Once the child has been collected, its PID may belong to another process.
  if (!status_) ::kill(pid_, signal);
}

void ChildProcess::Type(std::string_view keys) {
  if (terminal_ < 0) throw std::logic_error("the program has no terminal to type at");
  if (write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type at the program's terminal");
  }
}

std::string ChildProcess::Stdout() const { return ReadFile(dir_ / "stdout"); }
std::string ChildProcess::Stderr() const { return ReadFile(dir_ / "stderr"); }

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    // Both files are read whole each time, so text that arrives in several pieces is still found.
    // The first look happens even with a limit of 0.
    if (Stdout().find(text) != std::string::npos || Stderr().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace kestrium::test

// SPDX-License-Identifier: Apache-2.0
#include "farmsim.h"

#include "support/build_paths.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Runs the farm as a child process and talks to it over HTTP. The constructor spawns it with
// stdout on a pipe and returns only once the control line has been read, so the later requests can
// rely on controlPort_. Those requests all go through call(), which throws on any status but 200
// and hands back parsed JSON. The destructor ends the child through stop(), which also reaps it.
// SendReport needs no FarmSim object: it runs the same executable once more in its report mode and
// waits for it.
extern char** environ;

namespace kestrium::test {

namespace {

using namespace std::chrono_literals;

// Covers the whole start, not each read of the output.
constexpr auto kStartLimit = 30s;
// Counts for each wait on its own, so stop() can take twice this, 10 s.
constexpr auto kStopLimit = 5s;
constexpr long kControlTimeoutMs = 10'000;
constexpr std::string_view kControlLine = "control 127.0.0.1:";

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error("farmsim: " + text); }

// With stdoutFd below 0 the child shares this process's stdout. The caller has to reap the
// returned pid, through waitFor or stop.
pid_t spawn(const std::vector<std::string>& args, int stdoutFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 is not close-on-exec, so it reaches the program while the O_CLOEXEC
  // originals do not.
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) fail("cannot start " + args[0] + ": " + std::strerror(rc));
  return pid;
}

// Waits for the process to end, at most `limit`; its exit status, or -1 when it is still running.
int waitFor(pid_t pid, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // Checked before the deadline, so even a zero limit looks once. Death by a signal is reported
    // the way shells do: SIGTERM (15) gives 128 + 15 = 143.
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  if (waitFor(pid, kStopLimit) < 0) {
    // SIGKILL cannot be caught or ignored; the second wait collects the child so that no zombie
    // stays behind.
    kill(pid, SIGKILL);
    waitFor(pid, kStopLimit);
  }
}

// Reads the farm's start lines until the control line; its port.
std::uint16_t readControlPort(int fd, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  std::string output;
  for (;;) {
    if (auto at = output.find(kControlLine); at != std::string::npos) {
      const std::size_t end = output.find('\n', at);
      if (end != std::string::npos)
        return static_cast<std::uint16_t>(std::stoi(output.substr(at + kControlLine.size())));
    }
    // Recomputed each round, so a farm that keeps printing other lines cannot stretch the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      // The constructor has not finished at this point, so no destructor will run; the child must
      // be ended before the throw.
      stop(pid);
      fail("no control line within the start limit; output so far: " + output);
    }
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      fail("exited with status " + std::to_string(waitFor(pid, kStopLimit)) +
           " before it was ready; output: " + output);
    }
    output.append(buffer, static_cast<std::size_t>(n));
  }
}

// Any return value other than the number of bytes given makes curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

FarmSim::FarmSim(const FarmSimLayout& layout) {
  in_addr first{};
  if (inet_pton(AF_INET, layout.first.c_str(), &first) != 1) fail("bad first address " + layout.first);
  // Kept in host byte order so that Address() can add an index to it.
  first_ = ntohl(first.s_addr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) fail("no pipe");
  try {
    std::vector<std::string> args = {kFarmsimExe, "--first", layout.first, "--kr5",
                                     std::to_string(layout.kr5), "--krx", std::to_string(layout.krx)};
    args.insert(args.end(), layout.options.begin(), layout.options.end());
    pid_ = spawn(args, pipeFds[1]);
    // While this process holds a write end, read() would never report end of stream for a farm
    // that exits early.
    close(pipeFds[1]);
    controlPort_ = readControlPort(pipeFds[0], pid_);
  } catch (...) {
    close(pipeFds[0]);
    throw;
  }
  // Nothing more comes on stdout; a later write meets a closed pipe, which the farm ignores.
  close(pipeFds[0]);
}

FarmSim::~FarmSim() {
  if (pid_ > 0) stop(pid_);
}

std::string FarmSim::Address(std::size_t index) const {
  in_addr address{htonl(first_ + static_cast<std::uint32_t>(index))};
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &address, text, sizeof text);
}

nlohmann::json FarmSim::call(const std::string& method, const std::string& path,
                             const std::string& body) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) fail("no curl handle");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
  const std::string url = "http://127.0.0.1:" + std::to_string(controlPort_) + path;
  std::string reply;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kControlTimeoutMs);
  // Keeps a proxy set in the environment from catching these loopback requests.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
  if (method != "GET") {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  if (CURLcode rc = curl_easy_perform(curl.get()); rc != CURLE_OK) {
    fail(method + " " + path + ": " + curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) fail(method + " " + path + " answered " + std::to_string(status) + ": " + reply);
  // Reset() and ResetGauges() drop the result, yet their replies must be valid JSON as well.
  return nlohmann::json::parse(reply);
}

nlohmann::json FarmSim::Machine(const std::string& ip) const { return call("GET", "/machines/" + ip); }

nlohmann::json FarmSim::Machines() const { return call("GET", "/machines"); }

nlohmann::json FarmSim::SetState(const std::string& ip, const nlohmann::json& patch) const {
  return call("PATCH", "/machines/" + ip, patch.dump());
}

nlohmann::json FarmSim::SetFaults(const std::string& ip, const nlohmann::json& patch) const {
  return call("PATCH", "/machines/" + ip + "/faults", patch.dump());
}

nlohmann::json FarmSim::ResetMachine(const std::string& ip) const {
  return call("POST", "/machines/" + ip + "/reset");
}

void FarmSim::Reset() const { call("POST", "/reset"); }

// A kind missing from the machine's "requests" object counts as 0.
int FarmSim::RequestCount(const std::string& ip, const std::string& kind) const {
  return Machine(ip)["requests"].value(kind, 0);
}

nlohmann::json FarmSim::Gauges() const { return call("GET", "/gauges"); }

void FarmSim::ResetGauges() const { call("POST", "/gauges/reset"); }

nlohmann::json FarmSim::Drift() const { return call("GET", "/drift"); }

nlohmann::json FarmSim::SetDrift(const nlohmann::json& patch) const { return call("PATCH", "/drift", patch.dump()); }

nlohmann::json FarmSim::StepDrift() const { return call("POST", "/drift/step"); }

void FarmSim::SendReport(const std::string& payload, std::uint16_t port) {
  const pid_t pid = spawn(
      {kFarmsimExe, "report", "--json", payload, "--to", "127.0.0.1:" + std::to_string(port)}, -1);
  const int status = waitFor(pid, kStopLimit);
  if (status < 0) {
    stop(pid);
    fail("report did not finish");
  }
  if (status != 0) fail("report exited with status " + std::to_string(status));
}

}  // namespace kestrium::test

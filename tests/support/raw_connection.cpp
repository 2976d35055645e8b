// SPDX-License-Identifier: Apache-2.0
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kestrium::test {

// Opens a blocking IPv4 connection and gathers everything read into received_, which only grows. A
// failed connect leaves fd_ at -1, the state that Connected, Send and readSome test for. Both
// public reads loop over readSome, passing it the time left, and note the length of received_ at
// the start so that they consider only newer bytes.
RawConnection::RawConnection(std::uint16_t port, std::string_view address) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, std::string(address).c_str(), &to.sin_addr) != 1) return;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), received_(std::move(other.received_)) {}

bool RawConnection::Send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return fd_ >= 0;
}

long RawConnection::readSome(std::chrono::milliseconds limit) {
  if (fd_ < 0) return 0;
  pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
  const int polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
  // A timeout and a failed poll both give -1, keeping 0 for a connection that has ended.
  if (polled <= 0) return -1;
  char chunk[16384];
  const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) return 0;  // closed, or reset
  received_.append(chunk, static_cast<std::size_t>(got));
  return got;
}

RawReceived RawConnection::ReadUntilClosed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::size_t from = received_.size();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Whole milliseconds are counted, so less than 1 ms left ends the wait. With a limit of 100 ms
    // and 30 ms used, the next poll gets at most 70.
    if (left.count() <= 0) return {received_.substr(from), false};
    const long got = readSome(left);
    if (got == 0) return {received_.substr(from), true};
    if (got < 0) return {received_.substr(from), false};
  }
}

bool RawConnection::ReadUntil(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::size_t from = received_.size();
  // Searches again from the call's starting point rather than the last chunk, so text split over
  // two reads is found.
  while (received_.find(text, from) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || readSome(left) <= 0) return false;
  }
  return true;
}

}  // namespace kestrium::test

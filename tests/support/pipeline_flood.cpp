// SPDX-License-Identifier: Apache-2.0
#include "support/pipeline_flood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kestrium::test {
namespace {

// A receive buffer as small as the system allows: the server's answers soon have nowhere to go.
constexpr int kReceiveBuffer = 1024;
constexpr int kSegment = 1460;
// Requests handed to one send.
constexpr std::size_t kBatch = 64;

struct Client {
  int fd = -1;
  std::size_t left = 0;     // requests still to send
  std::size_t written = 0;  // bytes of the current batch already sent
};

int openConnection(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
  // Segments of an Ethernet network's size: over loopback's own the server's send buffer would grow
  // to megabytes, and hold every answer of a flood that a farm network makes it wait on.
  ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &kSegment, sizeof kSegment);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PipelineFlood::PipelineFlood(std::uint16_t port, std::string request, std::size_t connections, std::size_t timesEach,
                             std::chrono::milliseconds limit)
    : request_(std::move(request)) {
  thread_ = std::thread([=, this] { run(port, connections, timesEach, limit); });
}

PipelineFlood::~PipelineFlood() {
  stop_ = true;
  thread_.join();
}

void PipelineFlood::run(std::uint16_t port, std::size_t connections, std::size_t timesEach,
                        std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string batch;
  for (std::size_t i = 0; i < kBatch; ++i) batch += request_;
  std::vector<Client> clients(connections, Client{.left = timesEach});
  while (!stop_) {
    const bool sending = std::chrono::steady_clock::now() < deadline;
    std::vector<pollfd> ready;
    std::vector<Client*> polled;
    for (Client& client : clients) {
      if (!sending || client.left == 0) continue;
      if (client.fd < 0) {
        client.fd = openConnection(port);
        client.written = 0;
        if (client.fd < 0) continue;
        ++connects_;
      }
      ready.push_back(pollfd{.fd = client.fd, .events = POLLOUT, .revents = 0});
      polled.push_back(&client);
    }
    if (ready.empty()) {
      done_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (::poll(ready.data(), ready.size(), 50) <= 0) continue;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      Client& client = *polled[i];
      if ((ready[i].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
      const std::size_t requests = std::min(client.left, kBatch);
      const std::size_t size = requests * request_.size();
      const ssize_t n = ::send(client.fd, batch.data() + client.written, size - client.written, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        // Closed or reset by the server: a new connection goes on with what is left.
        ::close(client.fd);
        client.fd = -1;
        continue;
      }
      client.written += static_cast<std::size_t>(n);
      if (client.written == size) {
        client.left -= requests;
        client.written = 0;
        sent_ += requests;
      }
    }
  }
  for (Client& client : clients) {
    if (client.fd >= 0) ::close(client.fd);
  }
}

}  // namespace kestrium::test

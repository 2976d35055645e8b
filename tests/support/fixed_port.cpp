// SPDX-License-Identifier: Apache-2.0
#include "support/fixed_port.h"

#include "support/http_client.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrium::test {
namespace {

// Probes the program's fixed address from both sides: canBind tests whether the port is free,
// WaitUntilServing whether something answers on it. The number must stay equal to the one in
// kFixedBase.
constexpr unsigned short kFixedPort = 38762;

bool canBind() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kFixedPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // Closed before returning, so the probe itself does not keep the port from the program.
  close(fd);
  return bound;
}

}  // namespace

bool WaitForFixedPort(std::chrono::milliseconds limit) { return WaitUntil(canBind, limit); }

bool WaitUntilServing(std::chrono::milliseconds limit) {
  return WaitUntil([] { return HttpGet(kFixedBase + "/api/v1/version").status == 200; }, limit);
}

}  // namespace kestrium::test

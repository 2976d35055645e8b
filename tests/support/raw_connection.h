// SPDX-License-Identifier: Apache-2.0
// A plain TCP client connection for tests that hold connections open, send partial requests and
// watch the server close them. Blocking, every wait bounded.
//
//   RawConnection c(server.Port());
//   c.Send("GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n");  // head unfinished
//   RawReceived r = c.ReadUntilClosed(std::chrono::seconds(10));
//   EXPECT_TRUE(r.closed);
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrium::test {

struct RawReceived {
  std::string data;
  bool closed = false;  // the server closed (or reset) the connection within the limit
};

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port, std::string_view address = "127.0.0.1");
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&&) = delete;
  RawConnection(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // True when all of `bytes` was written.
  bool Send(std::string_view bytes);
  // Everything the server sends until it closes the connection or `limit` passes.
  RawReceived ReadUntilClosed(std::chrono::milliseconds limit);
  // Reads until `text` has arrived after this call began (true), the connection closes or `limit`
  // passes (false).
  bool ReadUntil(std::string_view text, std::chrono::milliseconds limit);
  // Everything received so far.
  const std::string& Received() const { return received_; }

 private:
  // One read of what is there within `limit`: >0 bytes, 0 closed, -1 nothing in time.
  long readSome(std::chrono::milliseconds limit);

  int fd_ = -1;
  std::string received_;
};

}  // namespace kestrium::test

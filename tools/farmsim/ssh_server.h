// SPDX-License-Identifier: Apache-2.0
// The SSH side of the krx machines: password login as "root" and the two LED shell commands.
// One host key and one set of server settings for all machines, offering only the old
// algorithms their firmware has (host key ssh-rsa, key exchange diffie-hellman group14/group1
// with SHA-1). libssh is blocking, so each session runs on a thread of its own, bounded in number
// and in time.
#pragma once

#include "common/result.h"
#include "farm.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

struct ssh_bind_struct;

namespace kestrium::farmsim {

class SshServer {
 public:
  static common::Result<std::unique_ptr<SshServer>> Create(Farm& farm);
  // Cuts every live session and waits a little for their threads.
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // Takes over an accepted connection to machine `machine`.
  void Serve(boost::asio::ip::tcp::socket socket, std::size_t machine);
  // Cuts the sessions that outlived their time limit; call it about once a second.
  void Sweep();

 private:
  struct Live {
    int fd;  // -1 once the session is closing it
    std::chrono::steady_clock::time_point started;
  };
  class Session;

  SshServer(Farm& farm, ssh_bind_struct* bind);
  void run(int fd, std::size_t machine, std::uint64_t id);
  // Waits, unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds duration);
  // The session no longer needs its descriptor cut; then it is gone.
  void release(std::uint64_t id);
  void forget(std::uint64_t id);

  Farm& farm_;
  std::unique_ptr<ssh_bind_struct, void (*)(ssh_bind_struct*)> bind_;
  std::mutex bindMutex_;
  std::mutex liveMutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Live> live_;
  std::uint64_t nextId_ = 0;
  bool stopping_ = false;
};

}  // namespace kestrium::farmsim

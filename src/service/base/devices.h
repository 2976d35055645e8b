// What every device operation reaches the machines through: the one HTTP(S) transport of the
// process and the thread pool that runs blocking SSH sessions. Created once by the program and
// handed to the handlers that need them.
#pragma once

#include "transport/blocking_pool.h"
#include "transport/transport.h"

namespace kestrium::service {

struct Devices {
  transport::Transport& transport;
  transport::BlockingPool& sshPool;
};

}  // namespace kestrium::service

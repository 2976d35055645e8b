// The JSON threads: kJsonThreads threads for JSON work too big for the network thread, decoding
// large machine replies and writing scan messages. Jobs beyond that many wait their turn, which
// also bounds the memory that such work takes at one moment.
#pragma once

#include "transport/blocking_pool.h"

namespace kestrium::service {

transport::BlockingPool& JsonThreads();

}  // namespace kestrium::service

#include "service/base/json_threads.h"

#include "service/base/limits.h"

namespace kestrium::service {

transport::BlockingPool& JsonThreads() {
  static transport::BlockingPool threads(kJsonThreads);
  return threads;
}

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <pthread.h>
#include <signal.h>

namespace kestrium::platform {

// SIGINT and SIGTERM stay blocked from construction on, and threads started afterwards inherit
// that mask, so a signal stays pending until Wait takes it.
struct StopRequests::State {
  sigset_t signals;
  sigset_t previous;
};

StopRequests::StopRequests() : state_(std::make_unique<State>()) {
  sigemptyset(&state_->signals);
  sigaddset(&state_->signals, SIGINT);
  sigaddset(&state_->signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &state_->signals, &state_->previous);
}

StopRequests::~StopRequests() = default;

void StopRequests::Release() { pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr); }

void StopRequests::Wait() {
  // Release may have unblocked them in this thread, and sigwait needs them blocked.
  pthread_sigmask(SIG_BLOCK, &state_->signals, nullptr);
  int received = 0;
  sigwait(&state_->signals, &received);
}

}  // namespace kestrium::platform

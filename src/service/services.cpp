// SPDX-License-Identifier: Apache-2.0
#include "service/services.h"

#include "platform/platform.h"
#include "service/base/limits.h"
#include "service/scan/connection_budget.h"
#include "service/watch/farm.h"

#include <boost/asio/system_executor.hpp>

namespace kestrium::service {

Services::Services(common::LineSink& lines)
    : lines_(lines),
      farm_(std::make_unique<FarmBoard>()),
      loginPairs_(kRememberedPairLimit),
      connectionBudget_(boost::asio::system_executor(), ConnectionBudgetFor(platform::OpenFileLimit())),
      jsonThreads_(kJsonThreads),
      sshPool_(transport::kBlockingPoolThreads) {}

Services::~Services() = default;

}  // namespace kestrium::service

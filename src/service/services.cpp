#include "service/services.h"

#include "platform/platform.h"
#include "service/base/limits.h"
#include "service/scan/connection_budget.h"

#include <boost/asio/system_executor.hpp>

namespace kestrium::service {

Services::Services(common::LineSink& lines)
    : lines_(lines),
      loginPairs_(kRememberedPairLimit),
      connectionBudget_(boost::asio::system_executor(), ConnectionBudgetFor(platform::OpenFileLimit())),
      jsonThreads_(kJsonThreads),
      sshPool_(transport::kBlockingPoolThreads) {}

}  // namespace kestrium::service

#include "service/scan/connection_budget.h"

#include "platform/platform.h"

#include <boost/asio/system_executor.hpp>

#include <algorithm>

namespace kestrium::service {
namespace {

constexpr std::size_t kMaxCountedFiles = std::size_t{1} << 22;

}  // namespace

std::size_t ConnectionBudgetFor(std::size_t openFileLimit) {
  // An unlimited or huge limit still gives a count a channel can hold.
  const std::size_t forScans = std::min(openFileLimit, kMaxCountedFiles) / 4 * 3;
  return std::max(kMinConnectionBudget, forScans / kSocketsPerAddress);
}

Places& ConnectionBudget() {
  static Places budget(boost::asio::system_executor(), ConnectionBudgetFor(platform::OpenFileLimit()));
  return budget;
}

}  // namespace kestrium::service

#include "service/scan/local_failure.h"

#include <array>
#include <cerrno>
#include <string>

namespace kestrium::service {
namespace {

constexpr std::array<int, 6> kLocalErrors = {EMFILE, ENFILE, ENOBUFS, ENOMEM, EADDRNOTAVAIL, EAGAIN};

}  // namespace

bool IsLocalFailure(const boost::system::error_code& ec) {
  if (!ec) return false;
  for (const int local : kLocalErrors) {
    // As a condition: the system's code (asio's) and the generic one of the same errno both match.
    if (ec == boost::system::error_condition(local, boost::system::generic_category())) return true;
  }
  return false;
}

bool IsLocalFailure(const common::Error& error) {
  // curl's texts: its own allocation failure, and a connect that never reached the network (no
  // socket could be made; a refused or unreachable connect names the system's cause instead).
  if (error.text.ends_with("Out of memory") || error.text.ends_with("Couldn't connect to server")) return true;
  for (const int local : kLocalErrors) {
    if (error.text.ends_with(boost::system::error_code(local, boost::system::system_category()).message())) return true;
  }
  return false;
}

}  // namespace kestrium::service

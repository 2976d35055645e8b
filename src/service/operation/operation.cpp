// SPDX-License-Identifier: Apache-2.0
#include "service/operation/operation.h"

#include "service/base/kr5.h"
#include "service/base/krx.h"

#include <string_view>

namespace kestrium::service {
namespace {

// Sends single commands to machines and reduces each outcome to true or false. The kr5 operations
// differ only in path and body and share kr5Command, which logs in anew for every command; the krx
// ones differ only in the shell line given to krxCommand. The public functions are not coroutines
// themselves: they pass on the helper's awaitable, so nothing is sent until the caller awaits it,
// and `services` must live until it finishes.
constexpr std::string_view kWorkModePath = "/api/v1/cgminer/setWorkMode";
constexpr std::string_view kRebootPath = "/api/v1/cgminer/reboot";

// The parts are chained with &&, so a failing step skips the rest and its exit status makes the
// operation false.
constexpr std::string_view kKrxLocateCommand = "sudo led_ctl red off && sleep 1 && sudo led_ctl red on";
constexpr std::string_view kKrxStopLocateCommand = "sudo led_ctl red off";

// The mode is the same for sleeping and waking; the mask alone tells them apart.
std::string workModeBody(std::string_view mask) { return Kr5Body({{"mode", "0"}, {"mask", mask}}); }

// One login and one command; the reply's data is not looked at.
awaitable<bool> kr5Command(const Services& services, std::string ip, std::string_view path, std::string body) {
  const auto session = co_await Kr5Session::Login(ServiceKr5(services), std::move(ip));
  // A failed login gives the same false as a refused command.
  if (!session) co_return false;
  // The path is a view held across the waits; the callers pass constants, which outlive the
  // coroutine.
  const auto reply = co_await session->Post(path, std::move(body));
  co_return reply.has_value();
}

awaitable<bool> krxCommand(const Services& services, std::string ip, std::string_view command) {
  // The command's output means nothing to the operator; its exit status decides.
  const auto output = co_await krxSSH(services, std::move(ip), std::string(command));
  co_return output.has_value();
}

}  // namespace

std::string RedLedBody(std::string_view status) { return Kr5Body({{"status", status}}); }

awaitable<bool> Kr5Sleep(const Services& services, std::string ip) {
  return kr5Command(services, std::move(ip), kWorkModePath, workModeBody("0x0"));
}

awaitable<bool> Kr5WakeUp(const Services& services, std::string ip) {
  return kr5Command(services, std::move(ip), kWorkModePath, workModeBody("0xf"));
}

awaitable<bool> Kr5Reboot(const Services& services, std::string ip) {
  return kr5Command(services, std::move(ip), kRebootPath, "");
}

awaitable<bool> Kr5Locate(const Services& services, std::string ip) {
  return kr5Command(services, std::move(ip), kRedLedPath, RedLedBody("1"));
}

awaitable<bool> Kr5StopLocate(const Services& services, std::string ip) {
  return kr5Command(services, std::move(ip), kRedLedPath, RedLedBody("0"));
}

awaitable<bool> KrxLocate(const Services& services, std::string ip) {
  return krxCommand(services, std::move(ip), kKrxLocateCommand);
}

awaitable<bool> KrxStopLocate(const Services& services, std::string ip) {
  return krxCommand(services, std::move(ip), kKrxStopLocateCommand);
}

}  // namespace kestrium::service

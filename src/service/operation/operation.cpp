#include "service/operation/operation.h"

#include "service/base/kr5.h"
#include "service/base/krx.h"
#include "utils/response_model/response.h"

#include <string_view>

namespace kestrium::service {
namespace {

constexpr std::string_view kWorkModePath = "/api/v1/cgminer/setWorkMode";
constexpr std::string_view kRebootPath = "/api/v1/cgminer/reboot";

constexpr std::string_view kKrxLocateCommand = "sudo led_ctl red off && sleep 1 && sudo led_ctl red on";
constexpr std::string_view kKrxStopLocateCommand = "sudo led_ctl red off";

std::string workModeBody(std::string_view mask) { return Kr5Body({{"mode", "0"}, {"mask", mask}}); }

// One login and one command; the reply's data is not looked at.
awaitable<std::string> kr5Command(transport::Transport& transport, std::string ip, std::string_view path,
                                  std::string body) {
  const Kr5Client client = ServiceKr5(transport);
  const auto token = co_await client.auth(ip);
  if (!token) co_return utils::WSIPFail(ip);
  const auto reply = co_await client.kr5Post("https://" + ip + std::string(path), *token, std::move(body));
  co_return reply ? utils::WSIPSuccess(ip) : utils::WSIPFail(ip);
}

awaitable<std::string> krxCommand(transport::BlockingPool& sshPool, std::string ip, std::string_view command) {
  // The command's output means nothing to the operator; its exit status decides.
  const auto output = co_await krxSSH(sshPool, ip, std::string(command));
  co_return output ? utils::WSIPSuccess(ip) : utils::WSIPFail(ip);
}

}  // namespace

std::string RedLedBody(std::string_view status) { return Kr5Body({{"status", status}}); }

awaitable<std::string> Kr5Sleep(transport::Transport& transport, std::string ip) {
  return kr5Command(transport, std::move(ip), kWorkModePath, workModeBody("0x0"));
}

awaitable<std::string> Kr5WakeUp(transport::Transport& transport, std::string ip) {
  return kr5Command(transport, std::move(ip), kWorkModePath, workModeBody("0xf"));
}

awaitable<std::string> Kr5Reboot(transport::Transport& transport, std::string ip) {
  return kr5Command(transport, std::move(ip), kRebootPath, "");
}

awaitable<std::string> Kr5Locate(transport::Transport& transport, std::string ip) {
  return kr5Command(transport, std::move(ip), kRedLedPath, RedLedBody("1"));
}

awaitable<std::string> Kr5StopLocate(transport::Transport& transport, std::string ip) {
  return kr5Command(transport, std::move(ip), kRedLedPath, RedLedBody("0"));
}

awaitable<std::string> KrxLocate(transport::BlockingPool& sshPool, std::string ip) {
  return krxCommand(sshPool, std::move(ip), kKrxLocateCommand);
}

awaitable<std::string> KrxStopLocate(transport::BlockingPool& sshPool, std::string ip) {
  return krxCommand(sshPool, std::move(ip), kKrxStopLocateCommand);
}

}  // namespace kestrium::service

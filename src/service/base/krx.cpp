#include "service/base/krx.h"

#include "common/settings.h"
#include "service/base/device_reply.h"
#include "service/base/limits.h"
#include "transport/multipart.h"
#include "transport/ssh.h"

namespace kestrium::service {
namespace {

using common::MakeError;

constexpr std::string_view kDashboardMarker = "<html class=\"dashboard\">";
constexpr unsigned short kSSHPort = 22;
constexpr const char* kSSHUser = "root";

}  // namespace

awaitable<Result<transport::CookieClient>> krxAuth(transport::Transport& transport, std::string password,
                                                   std::string ip) {
  transport::CookieClient client(transport);
  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = "http://" + ip + "/index.php/app/login";
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = transport::Body("password=" + transport::FormEncode(password));
  request.timeLimit = kServiceRequestLimit;
  auto reply = co_await client.Send(std::move(request));
  if (!reply) co_return reply.error();
  if (reply->body.find(kDashboardMarker) == std::string::npos) co_return MakeError("auth failed");
  co_return std::move(client);
}

awaitable<Result<nlohmann::json>> krxGet(transport::Transport& transport, std::string apiURL, std::string session) {
  transport::Request request;
  request.method = transport::Method::kGet;
  request.url = std::move(apiURL);
  request.headers = {"Cookie: ci_session=" + session};
  request.timeLimit = kServiceRequestLimit;
  auto reply = co_await transport.Send(std::move(request));
  if (!reply) co_return reply.error();
  co_return DecodeReplyObject(reply->body);
}

awaitable<Result<void>> krxPostMultipart(transport::CookieClient& authedClient, KrxForm formData, std::string apiURL) {
  const std::string boundary = transport::NewBoundary();
  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = std::move(apiURL);
  request.headers = {"Content-Type: " + transport::MultipartContentType(boundary)};
  request.body = transport::Body(transport::MultipartFields(boundary, formData));
  request.timeLimit = kKrxPostLimit;
  auto reply = co_await authedClient.Send(std::move(request));
  if (!reply) co_return reply.error();
  co_return Result<void>();
}

awaitable<Result<std::string>> krxSSH(transport::BlockingPool& pool, std::string ip, std::string command) {
  transport::SSHTarget target{std::move(ip), kSSHPort, kSSHUser, common::SSHPassword()};
  // The call is built in a statement of its own: g++ 12 copies a lambda that is made inside a
  // co_await expression byte for byte, so its strings would be freed twice.
  auto call = [target = std::move(target), command = std::move(command)] {
    return transport::RunSSHCommand(target, command);
  };
  co_return co_await pool.Run(std::move(call));
}

}  // namespace kestrium::service

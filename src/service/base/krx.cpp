// SPDX-License-Identifier: Apache-2.0
#include "service/base/krx.h"

#include "common/settings.h"
#include "service/base/device_reply.h"
#include "service/base/limits.h"
#include "transport/multipart.h"
#include "transport/ssh.h"

namespace kestrium::service {
namespace {

using common::MakeError;

// Reaches krx machines over plain HTTP and SSH. krxAuth posts the password through a new cookie
// client and hands that client over once the reply shows the dashboard; KrxSession keeps it beside
// the address, so later form posts carry the cookies of the login. krxGet stands apart: the caller
// brings the session value, and the request goes through the shared transport. A failed send ends
// the operation with its own error.
constexpr std::string_view kDashboardMarker = "<html class=\"dashboard\">";
constexpr unsigned short kSSHPort = 22;
constexpr const char* kSSHUser = "root";

}  // namespace

awaitable<Result<transport::CookieClient>> krxAuth(const Services& services, std::string password, std::string ip) {
  transport::CookieClient client(services.transport());
  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = KrxURL(ip, "/index.php/app/login");
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = transport::Body("password=" + transport::FormEncode(password));
  request.timeLimit = kServiceRequestLimit;
  auto reply = co_await client.Send(std::move(request));
  if (!reply) co_return reply.error();
  // The search is exact: a dashboard page whose html tag has one more attribute or other quotes
  // does not match, and a right password then ends in "auth failed" too.
  if (reply->body.find(kDashboardMarker) == std::string::npos) co_return MakeError("auth failed");
  co_return std::move(client);
}

awaitable<Result<nlohmann::json>> krxGet(const Services& services, std::string apiURL, std::string session) {
  transport::Request request;
  request.method = transport::Method::kGet;
  request.url = std::move(apiURL);
  request.headers = {"Cookie: ci_session=" + session};
  request.timeLimit = kServiceRequestLimit;
  request.connection = transport::Connection::kClose;  // the one request of its operation
  auto reply = co_await services.transport().Send(std::move(request));
  if (!reply) co_return reply.error();
  // The HTTP status is not looked at, so an HTML error page fails only here, as a body that does
  // not decode.
  co_return co_await DecodeReply(services.jsonThreads(), std::move(reply->body));
}

awaitable<Result<void>> krxPostMultipart(transport::CookieClient& authedClient, KrxForm formData, std::string apiURL) {
  // The header and the separators in the body must carry the same boundary, so it is made once per
  // post and given to both.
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

// The password setting is read before the job goes to the pool: a job that has to wait there runs
// with the password as it stood when it was handed in.
awaitable<Result<std::string>> krxSSH(const Services& services, std::string ip, std::string command) {
  // A named closure, not a temporary inside the co_await: g++ 12 copies such a temporary bit by
  // bit, and its strings then point into the coroutine frame.
  auto run = [target = transport::SSHTarget{std::move(ip), kSSHPort, kSSHUser, common::SSHPassword()},
              command = std::move(command)] { return transport::RunSSHCommand(target, command); };
  co_return co_await services.sshPool().Run(std::move(run));
}

std::string KrxURL(std::string_view address, std::string_view path) {
  return "http://" + std::string(address) + std::string(path);
}

KrxSession::KrxSession(transport::CookieClient client, std::string address)
    : client_(std::move(client)), address_(std::move(address)) {}

awaitable<Result<KrxSession>> KrxSession::Login(const Services& services, std::string password, std::string address) {
  // `address` is copied here, not moved, because the session built below still needs it.
  auto client = co_await krxAuth(services, std::move(password), address);
  if (!client) co_return client.error();
  co_return KrxSession(std::move(*client), std::move(address));
}

awaitable<Result<void>> KrxSession::PostMultipart(std::string_view path, KrxForm formData) {
  // No coroutine of its own: the URL is built during the call, so `path` need not outlive it. The
  // client goes by reference, so the session must stay alive and in place until the post is done.
  return krxPostMultipart(client_, std::move(formData), KrxURL(address_, path));
}

}  // namespace kestrium::service

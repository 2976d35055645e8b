#include "service/base/krx.h"

#include "common/settings.h"
#include "service/base/device_reply.h"
#include "service/base/limits.h"
#include "transport/multipart.h"
#include "transport/ssh.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace kestrium::service {
namespace {

using common::MakeError;

constexpr std::string_view kDashboardMarker = "<html class=\"dashboard\">";
constexpr unsigned short kSSHPort = 22;
constexpr const char* kSSHUser = "root";

// application/x-www-form-urlencoded: unreserved characters kept, blanks as "+", the rest %XX.
std::string formValue(std::string_view value) {
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  return boost::urls::encode(value, boost::urls::unreserved_chars, options);
}

}  // namespace

awaitable<Result<transport::CookieClient>> krxAuth(transport::Transport& transport, std::string password,
                                                   std::string ip) {
  transport::CookieClient client(transport);
  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = "http://" + ip + "/index.php/app/login";
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = transport::Body("password=" + formValue(password));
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
  request.connection = transport::Connection::kClose;  // the one request of its operation
  auto reply = co_await transport.Send(std::move(request));
  if (!reply) co_return reply.error();
  co_return co_await DecodeReply(std::move(reply->body));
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
  // A named closure, not a temporary inside the co_await: g++ 12 copies such a temporary bit by
  // bit, and its strings then point into the coroutine frame.
  auto run = [target = transport::SSHTarget{std::move(ip), kSSHPort, kSSHUser, common::SSHPassword()},
              command = std::move(command)] { return transport::RunSSHCommand(target, command); };
  co_return co_await pool.Run(std::move(run));
}

}  // namespace kestrium::service

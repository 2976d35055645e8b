#include "service/base/kr5.h"

#include "common/json_text.h"
#include "service/base/device_reply.h"
#include "service/base/limits.h"
#include "transport/multipart.h"

namespace kestrium::service {
namespace {

using common::MakeError;
using nlohmann::json;

std::string quotedJson(std::string_view text) { return common::Dump(json(text)); }

std::string loginBody(const common::Credentials& credentials) {
  return Kr5Body({{"username", credentials.username}, {"password", credentials.password}});
}

}  // namespace

Kr5Client::Kr5Client(transport::Transport& transport, Kr5Profile profile)
    : transport_(&transport), profile_(std::move(profile)) {}

awaitable<Result<json>> Kr5Client::kr5Post(std::string apiURL, std::string token, std::string body) const {
  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = std::move(apiURL);
  request.headers = {"Content-Type: application/json", "Authorization: Bearer " + token};
  request.body = transport::Body(std::move(body));
  request.timeLimit = profile_.postLimit;
  co_return co_await exchange(std::move(request));
}

awaitable<Result<json>> Kr5Client::kr5Get(std::string apiURL, std::string token,
                                          transport::Connection connection) const {
  transport::Request request;
  request.method = transport::Method::kGet;
  request.url = std::move(apiURL);
  request.headers = {"Authorization: Bearer " + token};
  request.timeLimit = profile_.getLimit;
  request.connection = connection;
  co_return co_await exchange(std::move(request));
}

awaitable<Result<json>> Kr5Client::exchange(transport::Request request) const {
  auto reply = co_await transport_->Send(std::move(request));
  if (!reply) co_return reply.error();
  auto decoded = co_await DecodeReply(std::move(reply->body));
  if (!decoded) co_return decoded.error();
  if (common::MemberText(*decoded, "code") != "200") co_return MakeError(common::MemberText(*decoded, "message"));
  const auto data = decoded->find("data");
  co_return Result<json>(boost::system::in_place_value, data == decoded->end() ? json(nullptr) : std::move(*data));
}

awaitable<Result<std::string>> Kr5Client::auth(std::string address) const {
  const common::Credentials credentials = profile_.credentials ? *profile_.credentials : common::LoadCredentials();
  auto data = co_await kr5Post(Kr5URL(address, "/api/v1/auth/login"), "", loginBody(credentials));
  if (!data) co_return data.error();
  if (!data->is_object()) co_return MakeError("wrong username or password");
  const auto token = data->find("accessToken");
  if (token == data->end() || !token->is_string()) co_return MakeError("login failed: the reply carries no access token");
  co_return Result<std::string>(boost::system::in_place_value, token->get<std::string>());
}

std::string Kr5URL(std::string_view address, std::string_view path) {
  return "https://" + std::string(address) + std::string(path);
}

Kr5Session::Kr5Session(Kr5Client client, std::string address, std::string token)
    : client_(std::move(client)), address_(std::move(address)), token_(std::move(token)) {}

awaitable<Result<Kr5Session>> Kr5Session::Login(Kr5Client client, std::string address) {
  auto token = co_await client.auth(address);
  if (!token) co_return token.error();
  co_return Kr5Session(std::move(client), std::move(address), std::move(*token));
}

awaitable<Result<json>> Kr5Session::Get(std::string_view path, transport::Connection connection) const {
  return client_.kr5Get(Kr5URL(address_, path), token_, connection);
}

awaitable<Result<json>> Kr5Session::Post(std::string_view path, std::string body) const {
  return client_.kr5Post(Kr5URL(address_, path), token_, std::move(body));
}

awaitable<Result<json>> Kr5Session::Upload(std::string_view pathAndQuery, std::string_view fieldName,
                                           http::UploadedFile file) const {
  const std::string boundary = transport::NewBoundary();
  auto framing = transport::MultipartFilePart(boundary, fieldName, file.fileName, "application/octet-stream");
  auto body = transport::Body::FileRange(std::move(framing.prefix), file.path, file.offset, file.size,
                                         std::move(framing.suffix));
  if (!body) co_return body.error();

  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = Kr5URL(address_, pathAndQuery);
  request.headers = {"Content-Type: " + transport::MultipartContentType(boundary), "Authorization: Bearer " + token_};
  request.body = std::move(*body);
  request.timeLimit = client_.profile_.postLimit;
  auto reply = co_await client_.transport_->Send(std::move(request));
  if (!reply) co_return reply.error();
  co_return co_await DecodeReply(std::move(reply->body));
}

Kr5Client ServiceKr5(transport::Transport& transport) {
  return Kr5Client(transport, Kr5Profile{kServiceRequestLimit, kServiceRequestLimit, std::nullopt});
}

std::string Kr5Body(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  std::string body = "{ ";
  bool first = true;
  for (const auto& [name, value] : members) {
    if (!first) body += ", ";
    first = false;
    body += quotedJson(name) + ": " + quotedJson(value);
  }
  return body + " }";
}

}  // namespace kestrium::service

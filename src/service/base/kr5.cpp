// SPDX-License-Identifier: Apache-2.0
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

// A JSON POST with the token, within `limit`; an empty token still sends "Bearer ".
transport::Request postRequest(std::string apiURL, std::string_view token, std::string body,
                               std::chrono::milliseconds limit) {
  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = std::move(apiURL);
  request.headers = {"Content-Type: application/json", "Authorization: Bearer " + std::string(token)};
  request.body = transport::Body(std::move(body));
  request.timeLimit = limit;
  return request;
}

// The "data" of a decoded reply whose "code" reads "200" (null when absent); otherwise an error
// with its "message".
Result<json> replyData(json decoded) {
  if (common::MemberText(decoded, "code") != "200") return MakeError(common::MemberText(decoded, "message"));
  const auto data = decoded.find("data");
  return Result<json>(boost::system::in_place_value, data == decoded.end() ? json(nullptr) : std::move(*data));
}

}  // namespace

Kr5Client::Kr5Client(const Services& services, Kr5Profile profile)
    : services_(&services), profile_(std::move(profile)) {}

awaitable<Result<json>> Kr5Client::kr5Post(std::string apiURL, std::string token, std::string body) const {
  co_return co_await exchange(postRequest(std::move(apiURL), token, std::move(body), profile_.postLimit));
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

awaitable<Result<json>> Kr5Client::decodedReply(transport::Request request) const {
  auto reply = co_await services_->transport().Send(std::move(request));
  if (!reply) co_return reply.error();
  co_return co_await DecodeReply(services_->jsonThreads(), std::move(reply->body));
}

awaitable<Result<json>> Kr5Client::exchange(transport::Request request) const {
  auto decoded = co_await decodedReply(std::move(request));
  if (!decoded) co_return decoded.error();
  co_return replyData(std::move(*decoded));
}

awaitable<LoginAttempt> Kr5Client::loginWith(std::string address, common::Credentials pair) const {
  auto decoded =
      co_await decodedReply(postRequest(Kr5URL(address, "/api/v1/auth/login"), "", loginBody(pair), profile_.postLimit));
  if (!decoded) co_return decoded.error();
  auto data = replyData(std::move(*decoded));
  if (!data) co_return MakeError(common::ErrorCode::kLoginRefused, std::move(data.error().text));
  if (!data->is_object()) co_return MakeError(common::ErrorCode::kUndecodable, "wrong username or password");
  const auto token = data->find("accessToken");
  if (token == data->end() || !token->is_string()) {
    co_return MakeError(common::ErrorCode::kUndecodable, "login failed: the reply carries no access token");
  }
  co_return LoginAttempt(boost::system::in_place_value, token->get<std::string>());
}

awaitable<Result<PairLogin>> Kr5Client::logIn(std::string address, RefusedPairs& refused) const {
  LoginPairs pairs{.own = profile_.credentials};
  if (profile_.credentialSets) pairs.sets = CurrentCredentialSets(services_->settings());
  const LoginAttemptFn attempt = [this, &address](const common::Credentials& pair) { return loginWith(address, pair); };
  co_return co_await services_->loginPairs().LogIn(address, pairs, attempt, refused);
}

awaitable<Result<std::string>> Kr5Client::auth(std::string address) const {
  RefusedPairs refused;
  auto login = co_await logIn(std::move(address), refused);
  if (!login) co_return login.error();
  co_return Result<std::string>(boost::system::in_place_value, std::move(login->token));
}

std::string Kr5URL(std::string_view address, std::string_view path) {
  return "https://" + std::string(address) + std::string(path);
}

Kr5Session::Kr5Session(Kr5Client client, std::string address, std::string token, bool factoryPair)
    : client_(std::move(client)), address_(std::move(address)), token_(std::move(token)), factoryPair_(factoryPair) {}

awaitable<Result<Kr5Session>> Kr5Session::Login(Kr5Client client, std::string address) {
  RefusedPairs refused;
  co_return co_await Login(std::move(client), std::move(address), refused);
}

awaitable<Result<Kr5Session>> Kr5Session::Login(Kr5Client client, std::string address, RefusedPairs& refused) {
  auto login = co_await client.logIn(address, refused);
  if (!login) co_return login.error();
  const bool factoryPair = login->pair == common::DefaultCredentials();
  co_return Kr5Session(std::move(client), std::move(address), std::move(login->token), factoryPair);
}

awaitable<Result<json>> Kr5Session::Get(std::string_view path, transport::Connection connection) const {
  return client_.kr5Get(Kr5URL(address_, path), token_, connection);
}

awaitable<Result<json>> Kr5Session::Post(std::string_view path, std::string body) const {
  return client_.kr5Post(Kr5URL(address_, path), token_, std::move(body));
}

awaitable<Result<json>> Kr5Session::Upload(std::string_view pathAndQuery, std::string_view fieldName,
                                           common::UploadedFile file) const {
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
  co_return co_await client_.decodedReply(std::move(request));
}

Kr5Client ServiceKr5(const Services& services) {
  return Kr5Client(services, Kr5Profile{kServiceRequestLimit, kServiceRequestLimit, std::nullopt, true});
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

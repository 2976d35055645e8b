#include "controller/miner/upgrade.h"

#include "controller/miner/kr5_controller.h"
#include "service/base/device_reply.h"
#include "service/base/limits.h"
#include "transport/multipart.h"
#include "utils/response_model/response.h"

namespace kestrium::controller {
namespace {

// The first value of a form field; empty when absent.
std::string formValue(const http::MultipartForm& form, const std::string& name) {
  const auto it = form.values.find(name);
  return it == form.values.end() || it->second.empty() ? std::string() : it->second.front();
}

}  // namespace

boost::asio::awaitable<void> Upgrade(http::Context& ctx, transport::Transport& transport) {
  const std::string ip = ctx.Query("ip").value_or("");
  std::string keepSettings = ctx.Query("keepSettings").value_or("true");

  auto form = co_await ctx.Multipart();
  if (!form) {
    utils::Failure(ctx, "error get form : " + form.error().text);
    co_return;
  }
  const auto files = form->files.find("file");
  if (files == form->files.end() || files->second.empty()) {
    utils::Failure(ctx, "error get form : the form has no file \"file\"");
    co_return;
  }

  const service::Kr5Client client =
      ControllerKr5(transport, formValue(*form, "username"), formValue(*form, "password"));
  auto token = co_await client.auth(ip);
  if (!token) {
    utils::Failure(ctx, "Login failed: " + token.error().text);
    co_return;
  }
  auto reply = co_await forward(transport, ip, std::move(keepSettings), std::move(*token), files->second.front());
  if (!reply) {
    utils::Failure(ctx, "something error2: " + reply.error().text);
    co_return;
  }
  ctx.Json(200, *reply);
}

boost::asio::awaitable<common::Result<nlohmann::json>> forward(transport::Transport& transport, std::string ip,
                                                               std::string keepSettings, std::string token,
                                                               http::UploadedFile file) {
  const std::string boundary = transport::NewBoundary();
  auto framing = transport::MultipartFilePart(boundary, "file", file.fileName, "application/octet-stream");
  auto body = transport::Body::FileRange(std::move(framing.prefix), file.path, file.offset, file.size,
                                         std::move(framing.suffix));
  if (!body) co_return body.error();

  transport::Request request;
  request.method = transport::Method::kPost;
  request.url = "https://" + ip + "/api/v1/systemInfo/upgrade?keepSettings=" + transport::FormEncode(keepSettings);
  request.headers = {"Content-Type: " + transport::MultipartContentType(boundary), "Authorization: Bearer " + token};
  request.body = std::move(*body);
  request.timeLimit = service::kControllerPostLimit;
  auto reply = co_await transport.Send(std::move(request));
  if (!reply) co_return reply.error();
  co_return co_await service::DecodeReply(std::move(reply->body));
}

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
#include "controller/ws/lasting_socket.h"

#include "common/json_text.h"
#include "utils/response_model/response.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace kestrium::controller {
namespace {

using service::lasting::LastingJob;
using service::lasting::Watcher;

// Hands the page's controls to the job until the page leaves (or the connection is dropped).
boost::asio::awaitable<void> readControls(std::shared_ptr<LastingJob> job, std::shared_ptr<http::WsConnection> ws,
                                          std::shared_ptr<Watcher> watcher) {
  for (;;) {
    auto message = co_await ws->Read();
    // A failed read is the loop's one way out: the page left, or WatchLastingJob closed the
    // connection.
    if (!message) break;
    auto value = common::ParseJson(message->data);
    // Text that is not a JSON object is skipped and the reading goes on, so one bad message does
    // not cost the page its controls.
    if (!value || !value->is_object()) continue;
    const auto control = value->find("control");
    if (control != value->end() && control->is_string()) job->Control(control->get<std::string>());
  }
  // Only the watcher is told; the job itself gets no call here, so it goes on without this page.
  watcher->Leave();
}

}  // namespace

boost::asio::awaitable<void> WatchLastingJob(std::shared_ptr<LastingJob> job, std::shared_ptr<http::WsConnection> ws,
                                             http::MessageType type) {
  const auto executor = co_await boost::asio::this_coro::executor;
  auto watcher = std::make_shared<Watcher>(job, executor);
  // Reads and sends run side by side. The reader is detached and holds its own shared pointers, so
  // the job, connection and watcher stay alive even if it finishes after this coroutine.
  boost::asio::co_spawn(executor, readControls(job, ws, watcher), boost::asio::detached);
  while (auto data = co_await watcher->Next()) {
    std::string message = utils::WSResponse(utils::kCodeOK, std::move(*data), utils::kMessageOK);
    // Send yields an error code, which is true on failure, so the loop stops at the first message
    // that cannot be delivered.
    if (co_await ws->Send(type, std::move(message))) break;
  }
  // Ends the reader too.
  ws->Close();
}

std::optional<std::string> AttachId(const nlohmann::json& request) {
  if (!request.is_object()) return std::nullopt;
  const auto id = request.find("attach");
  if (id == request.end()) return std::nullopt;
  if (id->is_string()) return id->get<std::string>();
  // The number 7 and the text "7" name the same job; -7 and 7.5 are not unsigned and count as no
  // attach request.
  if (id->is_number_unsigned()) return std::to_string(id->get<std::uint64_t>());
  return std::nullopt;
}

boost::asio::awaitable<void> AttachLastingJob(service::lasting::LastingJobs& jobs, std::string_view kind,
                                              const std::string& id, std::shared_ptr<http::WsConnection> ws,
                                              http::MessageType type) {
  if (auto job = jobs.Find(kind, id)) {
    co_await WatchLastingJob(std::move(job), std::move(ws), type);
    co_return;
  }
  std::string refusal = utils::WSResponse(utils::kCodeError, "no such job: " + id, utils::kMessageError);
  co_await ws->Send(type, std::move(refusal));
  // Closed only after the awaited send, so that the refusal goes out before the connection drops.
  ws->Close();
}

}  // namespace kestrium::controller

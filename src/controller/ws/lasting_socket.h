// SPDX-License-Identifier: Apache-2.0
// The socket side of a lasting job (service/lasting/lasting_job.h): one page watching one job.
//
// The page gets the envelope {"code":200,"data":...,"message":"OK"} with the job's whole state
// first and then its changes, in the type of the page's request message. Meanwhile every message
// the page sends of the form {"control": TEXT} goes to the job's controls; anything else is
// ignored. When the job ends, its last changes are sent and the connection is dropped; when the
// page leaves, the job goes on.
//
// {"attach": ID} (ID a text or a number) attaches a page to a running job of a kind; an unknown
// id gets the failure envelope "no such job: ID" and the connection is dropped.
#pragma once

#include "http/context.h"
#include "service/lasting/lasting_job.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace kestrium::controller {

// Serves `job` on `ws` until the job ends or the page leaves.
boost::asio::awaitable<void> WatchLastingJob(std::shared_ptr<service::lasting::LastingJob> job,
                                             std::shared_ptr<http::WsConnection> ws, http::MessageType type);

// The id of an {"attach": ID} request; nothing for any other request.
std::optional<std::string> AttachId(const nlohmann::json& request);

// Attaches the page to the running job of `kind` named `id`, or tells it there is none.
boost::asio::awaitable<void> AttachLastingJob(service::lasting::LastingJobs& jobs, std::string_view kind,
                                              const std::string& id, std::shared_ptr<http::WsConnection> ws,
                                              http::MessageType type);

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
#include "controller/metrics/metrics.h"

#include "platform/platform.h"
#include "service/base/json_threads.h"
#include "service/watch/exposition.h"
#include "service/watch/farm.h"

#include <memory>
#include <string>

namespace kestrium::controller {

boost::asio::awaitable<void> Metrics(const service::Services& services, http::Context& ctx) {
  std::shared_ptr<const service::FarmSnapshot> farm = services.farm().Snapshot();
  // The farm's text was written at its pass: a scrape copies it and adds the process's figures.
  auto write = [farm = std::move(farm), curtailments = services.curtailments().Figures()] {
    return farm->metricsText + service::CurtailmentMetricsText(curtailments) +
           service::ProcessMetricsText(platform::OwnProcessFigures());
  };
  std::string text = co_await service::OnJsonThread(services.jsonThreads(), std::move(write));
  ctx.Text(200, std::move(text), std::string(service::kMetricsContentType));
}

}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
// The service context: every object the program shares between its handlers and jobs, made once
// by the program (or by a test) and handed to every handler as `const Services&`.
//
//   transport         the one device HTTP(S) transport
//   sshPool           the threads that run blocking SSH sessions, started at the first SSH command
//   jsonThreads       the threads for large JSON work, started at their first job
//   connectionBudget  the bound on addresses that scans probe at once, shared by every scan
//   loginPairs        the credential pair each kr5 machine last took
//   settings          the credentials the operator set
//   lines             where the program's console lines go
//   ipReports         the IP report listener and what it received
//   farm              what the watch saw at its last pass (an empty farm without a watch)
//   lastingJobs       the jobs that outlive their page (network thread only)
//   firmware          the firmware images uploaded for rollouts (network thread only)
//   curtailments      the curtailment events' figures for the metrics
//
// The objects are safe from any thread. The context must outlive every coroutine that uses it,
// and goes before the io_context those coroutines run on (the transport's requests still running
// then end with an error).
#pragma once

#include "common/line_sink.h"
#include "common/settings.h"
#include "service/base/login_pairs.h"
#include "service/base/places.h"
#include "service/curtail/board.h"
#include "service/lasting/lasting_job.h"
#include "service/rollout/firmware_store.h"
#include "service/system_info/ip_report_listener.h"
#include "transport/blocking_pool.h"
#include "transport/transport.h"

#include <memory>

namespace kestrium::service {

class FarmBoard;

class Services {
 public:
  // The connection budget is sized from the open-file limit in force now: raise it first.
  explicit Services(common::LineSink& lines);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  transport::Transport& transport() const { return transport_; }
  transport::BlockingPool& sshPool() const { return sshPool_.Get(); }
  transport::BlockingPool& jsonThreads() const { return jsonThreads_.Get(); }
  Places& connectionBudget() const { return connectionBudget_; }
  RememberedPairs& loginPairs() const { return loginPairs_; }
  common::Settings& settings() const { return settings_; }
  common::LineSink& lines() const { return lines_; }
  IPReportListener& ipReports() const { return ipReports_; }
  FarmBoard& farm() const { return *farm_; }
  lasting::LastingJobs& lastingJobs() const { return lastingJobs_; }
  FirmwareStore& firmware() const { return firmware_; }
  CurtailBoard& curtailments() const { return curtailments_; }

 private:
  common::LineSink& lines_;
  mutable common::Settings settings_;
  mutable IPReportListener ipReports_;
  std::unique_ptr<FarmBoard> farm_;  // service/watch/farm.h
  mutable lasting::LastingJobs lastingJobs_;
  mutable FirmwareStore firmware_;
  mutable CurtailBoard curtailments_;
  mutable RememberedPairs loginPairs_;
  mutable Places connectionBudget_;
  mutable transport::LazyBlockingPool jsonThreads_;
  mutable transport::LazyBlockingPool sshPool_;
  // Last, so it goes first: requests still running end while the pools and the rest are there.
  mutable transport::Transport transport_;
};

}  // namespace kestrium::service

// SPDX-License-Identifier: Apache-2.0
#include "service/scan/one_shot.h"

#include "service/scan/local_failure.h"

#include <functional>
#include <string>
#include <utility>

namespace kestrium::service {

// Builds the scan kind whose probe logs in to a kr5 machine, reads its temperature page and then
// its cgminer replies. The login decides whether there is a record at all; later failures merely
// leave parts out. The client and the command are stored in the probe closure and copied for each
// address, so concurrent probes do not use up each other's arguments.
ScanKind OneShotScan(Kr5Client client, CgminerCommandFn cgminer) {
  return ScanKind{
      .probe = [client = std::move(client), cgminer = std::move(cgminer)](
                   std::string address) { return loginProbe(client, cgminer, std::move(address)); },
      .nobodyThere = [](const std::string&) {},
      .groupLine =
          [](const std::vector<std::string>& group, std::size_t done, std::size_t total) {
            // Needs a non-empty group and a non-zero total; 100 of 256 addresses done shows as
            // 39%.
            return "Scan from " + group.front() + " to " + group.back() + ", progress: " +
                   std::to_string(done * 100 / total) + "%\n";
          },
  };
}

awaitable<std::optional<nlohmann::json>> loginProbe(Kr5Client client, CgminerCommandFn cgminer, std::string address) {
  // The attempts are named: g++ 12 mishandles closures made inside a co_await expression.
  const std::function login = [&client, &address] { return Kr5Session::Login(client, address); };
  const auto session = co_await RetryLocal(login);
  // Any login failure left after the local retries counts as no machine found.
  if (!session) co_return std::nullopt;
  nlohmann::json record = nlohmann::json::object();
  const std::function readTemperature = [&session] { return session->Get(kTempAndSpeedPath, transport::Connection::kClose); };
  auto tempAndSpeed = co_await RetryLocal(readTemperature);
  if (tempAndSpeed) record["tempAndSpeed"] = std::move(*tempAndSpeed);
  const CgminerCommandFn command = RetryingLocal(std::move(cgminer));
  co_await CompleteRecord(record, std::move(address), command);
  co_return record;
}

}  // namespace kestrium::service

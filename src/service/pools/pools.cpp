// SPDX-License-Identifier: Apache-2.0
#include "service/pools/pools.h"

#include "common/json_text.h"
#include "service/base/kr5.h"
#include "service/base/krx.h"

#include <vector>

namespace kestrium::service {

// Writes pool settings to both machine families and reads pools back from a cgminer reply. Pools
// travel as an array of exactly three whose order is kept: index 0 becomes pool1 on kr5 and the
// first value of each krx form field. Both change functions log in first, send one request and
// hand on the error of whichever step failed. WorkerSuffix cuts the address at its dots without
// checking that the parts are numbers.
std::optional<std::string> WorkerSuffix(std::string_view ip) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = ip.find('.', start);
    // Empty parts are kept: "10.0..5" splits into "10", "0", "" and "5" and gives ".x5", while
    // "10.0.7" has three parts and gives none.
    parts.push_back(ip.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 4) return std::nullopt;
  std::string suffix = ".";
  suffix.append(parts[2]).append("x").append(parts[3]);
  return suffix;
}

Result<nlohmann::json> FirstPools(const nlohmann::json& reply) {
  const auto list = reply.find("POOLS");
  // find gives end() for a reply that is not an object as well, so that ends in the same error.
  if (list == reply.end() || !list->is_array()) return common::MakeError("the reply has no POOLS list");
  nlohmann::json pools = nlohmann::json::array();
  for (std::size_t i = 0; i < list->size() && i < kPoolsShown; ++i) {
    const nlohmann::json& pool = (*list)[i];
    pools.push_back({{"url", common::MemberText(pool, "URL")}, {"user", common::MemberText(pool, "User")}});
  }
  // A json can be built from almost any type, so the tag states that this is the value and not an
  // error.
  return Result<nlohmann::json>(boost::system::in_place_value, std::move(pools));
}

std::string Kr5PoolsBody(const Pools& pools) {
  return Kr5Body({{"pool1url", pools[0].url}, {"pool1user", pools[0].user}, {"pool1pwd", pools[0].pwd},
                  {"pool2url", pools[1].url}, {"pool2user", pools[1].user}, {"pool2pwd", pools[1].pwd},
                  {"pool3url", pools[2].url}, {"pool3user", pools[2].user}, {"pool3pwd", pools[2].pwd}});
}

awaitable<Result<void>> Kr5ChangePools(const Services& services, std::string ip, Pools pools) {
  const auto session = co_await Kr5Session::Login(ServiceKr5(services), std::move(ip));
  if (!session) co_return session.error();
  std::string body = Kr5PoolsBody(pools);
  const auto reply = co_await session->Post("/api/v1/cgminer/changePool", std::move(body));
  if (!reply) co_return reply.error();
  // The reply's data is dropped; that the request succeeded is enough.
  co_return Result<void>();
}

awaitable<Result<void>> KrxChangePools(const Services& services, std::string password, std::string ip,
                                       Pools pools) {
  auto session = co_await KrxSession::Login(services, std::move(password), std::move(ip));
  if (!session) co_return session.error();
  // A field ending in [] is sent with three values, and a pool's url, user and password belong
  // together by their position, so the three lists must keep the same order.
  KrxForm form{{"save_miner_pools", {"1"}},
               {"pool_url[]", {pools[0].url, pools[1].url, pools[2].url}},
               {"pool_username[]", {pools[0].user, pools[1].user, pools[2].user}},
               {"pool_password[]", {pools[0].pwd, pools[1].pwd, pools[2].pwd}}};
  co_return co_await session->PostMultipart("/index.php/app/settings", std::move(form));
}

}  // namespace kestrium::service

#include "service/scan/collect.h"

#include "service/base/cgminer_api.h"
#include "service/scan/local_failure.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <exception>
#include <string_view>
#include <utility>

namespace kestrium::service {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::array<std::string_view, 4> kCgminerCommands = {"stats", "summary", "pools", "devdetails"};

}  // namespace

awaitable<std::vector<json>> getStat(const std::vector<std::string>& group, AddressTask task) {
  std::vector<json> records;
  // A parallel group of no operations never completes.
  if (group.empty()) co_return records;

  auto executor = co_await asio::this_coro::executor;
  using Operation =
      decltype(asio::co_spawn(executor, std::declval<awaitable<std::optional<json>>>(), asio::deferred));
  std::vector<Operation> operations;
  operations.reserve(group.size());
  for (const std::string& address : group) {
    operations.push_back(asio::co_spawn(executor, task(address), asio::deferred));
  }
  // Results come back in the order of the operations, which is the group's address order.
  auto [completionOrder, exceptions, results] =
      co_await asio::experimental::make_parallel_group(std::move(operations))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)completionOrder;

  for (std::size_t i = 0; i < group.size(); ++i) {
    if (exceptions[i]) std::rethrow_exception(exceptions[i]);
    if (!results[i]) continue;
    (*results[i])["ip"] = group[i];
    records.push_back(std::move(*results[i]));
  }
  co_return records;
}

CgminerCommandFn RetryingLocal(CgminerCommandFn command) {
  return [command = std::move(command)](std::string address, std::string name, std::string argument) {
    return RetryLocal<json>([&command, address = std::move(address), name = std::move(name),
                             argument = std::move(argument)] { return command(address, name, argument); });
  };
}

awaitable<void> ReadCgminerReplies(json& record, std::string address, CgminerCommandFn command, json* errors) {
  std::optional<std::string_view> unreachable;  // the command after which the machine was not reached
  for (const std::string_view name : kCgminerCommands) {
    if (unreachable) {
      if (errors) (*errors)[std::string(name)] = "not sent: \"" + std::string(*unreachable) + "\" did not reach the machine";
      continue;
    }
    auto reply = co_await command(address, std::string(name), "");
    if (reply) {
      record[std::string(name)] = std::move(*reply);
      continue;
    }
    if (errors) (*errors)[std::string(name)] = reply.error().text;
    if (!MachineAnswered(reply.error())) unreachable = name;
  }
}

}  // namespace kestrium::service

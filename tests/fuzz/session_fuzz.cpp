// SPDX-License-Identifier: Apache-2.0
// The HTTP session over an in-memory stream: any bytes from a client, read in pieces of any size,
// end in answers and a finished session (no crash, no hang, no sanitizer report), through the
// guard, bodies, uploads, files with ranges and a WebSocket job.
#include "http/guards.h"
#include "http/session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace kestrium::http;
namespace beast = boost::beast;

class Files final : public FileSystem {
 public:
  bool Exists(std::string_view, std::string_view requestPath) const override {
    return requestPath == "/" || files_.count(std::string(requestPath.substr(1))) > 0;
  }
  Result<StaticEntry> Open(std::string_view name) const override {
    if (name.empty()) return StaticEntry{.isFolder = true};
    const auto it = files_.find(std::string(name));
    if (it == files_.end()) return kestrium::common::MakeError("not found");
    return StaticEntry{.bytes = {reinterpret_cast<const unsigned char*>(it->second.data()), it->second.size()}};
  }

 private:
  std::map<std::string, std::string> files_{{"index.html", "<!doctype html><title>page</title>"},
                                            {"app.js", std::string(3000, 'j')}};
};

Engine& engine() {
  static Engine* engine = [] {
    // A handler failure is a line on standard error, as in the program.
    static kestrium::common::ConsoleSink console;
    auto* e = new Engine(console);
    e->ServeFiles(std::make_shared<Files>());
    e->Group("/api/v1/")
        .Get("version", [](Context& c) -> awaitable<void> {
          c.Json(200, {{"version", "V0.3.6-20220713"}, {"q", c.Query("q").value_or("")}});
          co_return;
        })
        .Post("setAuthInfo", [](Context& c) -> awaitable<void> {
          auto body = c.BindJson();
          if (!body) {
            c.Json(200, {{"code", 500}, {"data", "get parameter error:" + body.error().text}});
            co_return;
          }
          c.Json(200, {{"code", 200}, {"data", *body}});
        })
        .Post("upgrade", [](Context& c) -> awaitable<void> {
          auto form = co_await c.Multipart();
          c.Json(200, {{"ok", bool(form)}, {"values", form ? nlohmann::json(form->values) : nullptr}});
        });
    e->Group("/ws").Get("echo", [](Context& c) -> awaitable<void> {
      auto ws = co_await c.UpgradeWebSocket();
      if (!ws) co_return;
      auto message = co_await (*ws)->Read();
      if (message) co_await (*ws)->Send(message->type, message->data);
      (*ws)->Close();
    });
    return e;
  }();
  return *engine;
}

// Guards as on the operator's address.
const ListenerPolicy& policy() {
  static const ListenerPolicy policy = [] {
    auto guards = std::make_shared<GuardChain>();
    guards->Then(std::make_unique<TargetGuard>())
        .Then(std::make_unique<LocalOriginGuard>())
        .Then(std::make_unique<RefererGuard>());
    return ListenerPolicy{.guards = std::move(guards)};
  }();
  return policy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte decides how many bytes each read returns (0: as many as there are).
  if (size < 1) return 0;
  boost::asio::io_context io;
  beast::test::stream server(io);
  beast::test::stream client(io);
  server.connect(client);
  if (data[0] % 8 != 0) server.read_size(data[0]);
  server.append(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  // The client has sent everything: the server reads what is there, then the end.
  server.close_remote();

  Connections connections(1);
  auto slot = connections.Admit(false);
  const SessionSettings settings{.engine = engine(),
                                 .bound = {boost::asio::ip::make_address("127.0.0.1"), 38762},
                                 .client = "fuzz",
                                 .limits = {},
                                 .spool = SpoolBudget(kSpoolBudgetBytes),
                                 .policy = policy()};
  boost::asio::co_spawn(io, ServeSession(server, settings, *slot), boost::asio::detached);
  io.run();
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
// Plain clients of the simulated machines for the farmsim tests: HTTP(S) through libcurl, the
// cgminer exchange over a raw socket, one SSH command through libssh. Each call is bounded.
#pragma once

#include "support/farmsim.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrium::test {

inline constexpr long kClientTimeoutMs = 5000;

struct HttpReply {
  long status = 0;
  std::string body;
  std::string headers;
  CURLcode error = CURLE_OK;
};

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
inline CurlHandle NewCurl() { return CurlHandle(curl_easy_init(), curl_easy_cleanup); }

inline std::size_t AppendTo(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One request; pass the same handle again to reuse its connection and cookie store.
inline HttpReply Fetch(CURL* curl, const std::string& method, const std::string& url,
                       const std::string& body = "", const std::vector<std::string>& headers = {},
                       long timeoutMs = kClientTimeoutMs) {
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
  for (const std::string& h : headers) list.reset(curl_slist_append(list.release(), h.c_str()));
  list.reset(curl_slist_append(list.release(), "Expect:"));
  HttpReply reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // A custom method would survive redirects; POST must turn into GET after a 302, as it does.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                   method == "GET" || method == "POST" ? nullptr : method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  // The machines speak TLS 1.0 with a 1024-bit key, as old firmware does.
  curl_easy_setopt(curl, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  reply.error = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

inline HttpReply Fetch(const std::string& method, const std::string& url, const std::string& body = "",
                       const std::vector<std::string>& headers = {}, long timeoutMs = kClientTimeoutMs) {
  return Fetch(NewCurl().get(), method, url, body, headers, timeoutMs);
}

// A kr5 login with the factory credentials; the access token, or "" when there is none.
inline std::string Kr5Token(const std::string& ip, const std::string& password = "tulex") {
  const HttpReply reply = Fetch("POST", "https://" + ip + "/api/v1/auth/login",
                                R"({ "username": "admin", "password": ")" + password + R"(" })");
  const auto body = nlohmann::json::parse(reply.body, nullptr, false);
  if (!body.is_object() || !body["data"].is_object() || !body["data"]["accessToken"].is_string()) return "";
  return body["data"]["accessToken"].get<std::string>();
}

inline std::string Bearer(const std::string& token) { return "Authorization: Bearer " + token; }

struct TcpReply {
  bool connected = false;
  bool closed = false;  // the machine closed the connection within the time limit
  std::string bytes;    // everything received, NUL included
};

// Sends `request` to ip:port as it is and reads until the peer closes or `limit` passes.
inline TcpReply TcpExchange(const std::string& ip, std::uint16_t port, const std::string& request,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(kClientTimeoutMs)) {
  TcpReply reply;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  reply.connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (reply.connected && !request.empty())
    reply.connected = send(fd, request.data(), request.size(), MSG_NOSIGNAL) >= 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (reply.connected) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      reply.closed = true;
      break;
    }
    reply.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return reply;
}

inline TcpReply Cgminer(const std::string& ip, const std::string& command) {
  return TcpExchange(ip, 4028, R"({"command":")" + command + R"("})");
}

struct SshOutcome {
  bool connected = false;
  bool authenticated = false;
  int exitStatus = -1;
};

// Runs one command as root, offering the old algorithms the machines' firmware needs.
inline SshOutcome RunSsh(const std::string& ip, const std::string& password, const std::string& command) {
  SshOutcome outcome;
  std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> session(ssh_new(), ssh_free);
  const long timeoutSeconds = 10;
  const int processConfig = 0;
  ssh_options_set(session.get(), SSH_OPTIONS_HOST, ip.c_str());
  ssh_options_set(session.get(), SSH_OPTIONS_USER, "root");
  ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
  ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
  ssh_options_set(session.get(), SSH_OPTIONS_HOSTKEYS, "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa");
  ssh_options_set(session.get(), SSH_OPTIONS_KEY_EXCHANGE,
                  "curve25519-sha256,diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,"
                  "diffie-hellman-group1-sha1");
  if (ssh_connect(session.get()) != SSH_OK) return outcome;
  outcome.connected = true;
  if (ssh_userauth_password(session.get(), nullptr, password.c_str()) == SSH_AUTH_SUCCESS) {
    outcome.authenticated = true;
    ssh_channel channel = ssh_channel_new(session.get());
    if (channel != nullptr && ssh_channel_open_session(channel) == SSH_OK &&
        ssh_channel_request_exec(channel, command.c_str()) == SSH_OK) {
      char sink[256];
      while (ssh_channel_read_timeout(channel, sink, sizeof sink, 0, kClientTimeoutMs) > 0) {
      }
      while (ssh_channel_read_timeout(channel, sink, sizeof sink, 1, kClientTimeoutMs) > 0) {
      }
      outcome.exitStatus = ssh_channel_get_exit_status(channel);
      ssh_channel_close(channel);
    }
    if (channel != nullptr) ssh_channel_free(channel);
  }
  ssh_disconnect(session.get());
  return outcome;
}

// One farm for the test process, started on first use: two kr5 machines, then two krx.
inline FarmSim& Farm() {
  // Machines come back from an upgrade's reboot at once.
  static FarmSim farm(FarmSimLayout{.first = "127.1.9.1", .kr5 = 2, .krx = 2, .options = {"--reboot-seconds", "0"}});
  return farm;
}

inline const std::string kKr5 = "127.1.9.1";
inline const std::string kKrx = "127.1.9.3";

// Every test starts from the factory state of the same farm.
class FarmTest : public ::testing::Test {
 protected:
  void SetUp() override { Farm().Reset(); }
};

}  // namespace kestrium::test

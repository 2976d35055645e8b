// SPDX-License-Identifier: Apache-2.0
#include "transport/ssh.h"

#include "transport/limits.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace kestrium::transport {
namespace {

using common::MakeError;
using common::Result;
using Clock = std::chrono::steady_clock;

// The library's modern choices first, then what old machine firmware still needs.
constexpr const char* kHostKeyAlgorithms =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256,ssh-rsa";
// Order is preference: SSH settles on the first client entry that the server also supports, so the
// SHA-1 groups at the end are used only with a machine that shares none of the others.
constexpr const char* kKeyExchangeAlgorithms =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1";
// Standard error is drained between waits on standard output, so a command that writes much of it
// cannot stall on a full window.
constexpr int kReadSliceMs = 200;

// Also runs for a session whose connect or authentication failed, since connect() wraps the handle
// as soon as it is made.
struct SessionFree {
  void operator()(ssh_session session) const {
    ssh_disconnect(session);
    ssh_free(session);
  }
};
// Must run while the session is still alive, because a libssh channel belongs to its session.
struct ChannelFree {
  void operator()(ssh_channel channel) const {
    if (ssh_channel_is_open(channel) != 0) ssh_channel_close(channel);
    ssh_channel_free(channel);
  }
};
using Session = std::unique_ptr<ssh_session_struct, SessionFree>;
using Channel = std::unique_ptr<ssh_channel_struct, ChannelFree>;

// Starts every error text with the target, as in "ssh user@host:22: connect: ...", leaving the
// password out. The overload that takes a session adds libssh's last error, so it must be called
// before another call on that session replaces that error.
class Failure {
 public:
  explicit Failure(const SSHTarget& target)
      : prefix_("ssh " + target.user + "@" + target.host + ":" + std::to_string(target.port) + ": ") {}
  common::Error operator()(const std::string& step, ssh_session session) const {
    return MakeError(prefix_ + step + ": " + ssh_get_error(session));
  }
  common::Error operator()(const std::string& cause) const { return MakeError(prefix_ + cause); }

 private:
  std::string prefix_;
};

Result<Session> connect(const SSHTarget& target, const Failure& failure) {
  Session session(ssh_new());
  if (!session) return failure("out of memory");
  ssh_session s = session.get();
  bool processConfig = false;
  // libssh reads the port through a pointer to unsigned int, so the unsigned short is widened into
  // a local first; the timeout likewise has to be a long.
  unsigned int port = target.port;
  long timeoutSeconds = std::chrono::seconds(kSSHConnectLimit).count();
  // The chain stops at the first option that fails, so the error reported below belongs to that
  // option. All of these must be set before ssh_connect, which uses them.
  const bool configured =
      ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str()) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeoutSeconds) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, kHostKeyAlgorithms) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, kKeyExchangeAlgorithms) == SSH_OK;
  if (!configured) return failure("options", s);
  if (ssh_connect(s) != SSH_OK) return failure("connect", s);
  // No known-hosts check: every host key is accepted.
  if (ssh_userauth_password(s, nullptr, target.password.c_str()) != SSH_AUTH_SUCCESS) {
    return failure("password authentication", s);
  }
  return session;
}

// Reads standard output until the end of file or the deadline, keeping at most kSSHOutputLimit
// bytes and draining standard error.
Result<std::string> readOutput(ssh_session s, ssh_channel channel, Clock::time_point deadline, const Failure& failure) {
  std::string output;
  char buffer[4096];
  for (;;) {
    // Checked on every pass, also after data arrived, so a command that never stops writing is
    // ended too. Less than one millisecond left rounds down to 0 and counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return failure("the command did not end within " + std::to_string(kSSHCommandLimit.count()) + " s");
    }
    // Waits for one slice or for the time left, whichever is shorter: 200 ms with 10 s to go, 50
    // ms with 50 ms to go.
    const int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0,
                                           static_cast<int>(std::min<long long>(left, kReadSliceMs)));
    if (n == SSH_ERROR) return failure("read", s);
    if (n > 0) {
      // With 1048000 bytes held and 4096 read, only 576 are appended; after that each read adds 0
      // but still empties the channel, so the command can run on to its exit status. The inner min
      // keeps the unsigned subtraction from wrapping.
      output.append(buffer, std::min<std::size_t>(n, kSSHOutputLimit - std::min(kSSHOutputLimit, output.size())));
      continue;
    }
    // The last argument selects standard error; its bytes land in the same buffer and are
    // discarded, which is harmless because standard output was already copied out.
    while (ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1) > 0) {
    }
    // Reached only when the read above gave no data, so output that is still arriving is collected
    // before the end is accepted.
    if (ssh_channel_is_eof(channel) != 0 || ssh_channel_is_closed(channel) != 0) {
      return Result<std::string>(boost::system::in_place_value, std::move(output));
    }
  }
}

}  // namespace

Result<std::string> RunSSHCommand(const SSHTarget& target, std::string_view command) {
  const Failure failure(target);
  auto session = connect(target, failure);
  if (!session) return session.error();
  ssh_session s = session->get();

  // Declared after `session` so that it is destroyed first, on the early returns as well.
  Channel channel(ssh_channel_new(s));
  if (!channel) return failure("new channel", s);
  if (ssh_channel_open_session(channel.get()) != SSH_OK) return failure("open session", s);
  // Taken before the exec request, so the time the machine needs to accept the command counts
  // against kSSHCommandLimit.
  const auto deadline = Clock::now() + kSSHCommandLimit;
  // The copy supplies the terminating null that libssh needs and a string_view does not promise.
  if (ssh_channel_request_exec(channel.get(), std::string(command).c_str()) != SSH_OK) return failure("exec", s);

  auto output = readOutput(s, channel.get(), deadline, failure);
  if (!output) return output;
  const int status = ssh_channel_get_exit_status(channel.get());
  // Kept apart from a nonzero status: here the machine reported none at all. In both cases the
  // collected output is dropped and only the error is returned.
  if (status < 0) return failure("the command ended without an exit status");
  if (status != 0) return failure("the command exited with status " + std::to_string(status));
  return output;
}

}  // namespace kestrium::transport

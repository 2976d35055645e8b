// SPDX-License-Identifier: Apache-2.0
#include "ssh_server.h"

#include "limits.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <thread>

namespace kestrium::farmsim {

namespace {

using common::MakeError;

constexpr int kHostKeyBits = 2048;
constexpr const char* kHostKeyAlgorithms = "ssh-rsa";
// A client must accept ssh-rsa host keys and one of these exchanges, or it gets no further than
// the key exchange.
constexpr const char* kKeyExchanges = "diffie-hellman-group14-sha1,diffie-hellman-group1-sha1";
constexpr std::string_view kRootUser = "root";

// The shell commands the firmware's tools run, and what they do to the red LED.
constexpr std::string_view kLocateCommand = "sudo led_ctl red off && sleep 1 && sudo led_ctl red on";
constexpr std::string_view kStopLocateCommand = "sudo led_ctl red off";

// What a command leaves for the client: an exit status and text for stderr. Nothing goes to
// stdout.
struct Outcome {
  int exitStatus = 0;
  std::string errorOutput;
};

}  // namespace

// One SSH connection, from key exchange to the client leaving. Lives on its own thread.
class SshServer::Session {
 public:
  // libssh keeps pointers to both callback structs and to this object, so a Session must stay in
  // place while its ssh_session is in use.
  Session(SshServer& server, ssh_session session, std::size_t machine)
      : server_(server), session_(session), machine_(machine) {
    serverCallbacks_.userdata = this;
    serverCallbacks_.auth_password_function = &Session::onPassword;
    serverCallbacks_.channel_open_request_session_function = &Session::onChannelOpen;
    ssh_callbacks_init(&serverCallbacks_);
    channelCallbacks_.userdata = this;
    channelCallbacks_.channel_exec_request_function = &Session::onExec;
    ssh_callbacks_init(&channelCallbacks_);
  }

  // Works in three steps: poll until the callbacks have stored a command, execute it, then poll
  // until the client leaves. One deadline covers both polling loops.
  void Run(std::chrono::steady_clock::time_point deadline) {
    ssh_set_auth_methods(session_, SSH_AUTH_METHOD_PASSWORD);
    ssh_set_server_callbacks(session_, &serverCallbacks_);
    // The deadline is not checked during this call; Sweep can end a stalled exchange by shutting
    // the descriptor down.
    if (ssh_handle_key_exchange(session_) != SSH_OK) return;
    std::unique_ptr<ssh_event_struct, void (*)(ssh_event)> event(ssh_event_new(), ssh_event_free);
    if (!event || ssh_event_add_session(event.get(), session_) != SSH_OK) return;
    // Goes on while the client is there, the session has time left and nothing failed.
    auto poll = [&] {
      return ssh_is_connected(session_) && std::chrono::steady_clock::now() < deadline &&
             ssh_event_dopoll(event.get(), static_cast<int>(kSshPoll.count())) != SSH_ERROR;
    };
    // The body is empty because the work happens inside poll, where libssh calls onPassword,
    // onChannelOpen and onExec.
    while (!command_ && failedLogins_ < kMaxSshAuthAttempts && poll()) {
    }
    if (command_ && channel_ != nullptr) {
      // Executed here and not in onExec, so that the client's request is answered before the
      // command's pauses begin.
      const Outcome outcome = execute(*command_);
      if (!outcome.errorOutput.empty()) {
        ssh_channel_write_stderr(channel_, outcome.errorOutput.data(),
                                 static_cast<std::uint32_t>(outcome.errorOutput.size()));
      }
      // The exit status has to go out before the channel closes, or the client would never learn
      // it.
      ssh_channel_request_send_exit_status(channel_, outcome.exitStatus);
      ssh_channel_send_eof(channel_);
      ssh_channel_close(channel_);
    }
    // Let the client read the exit status and leave first: closing on it could reset the
    // connection before it has read everything.
    while (poll()) {
    }
    ssh_event_remove_session(event.get(), session_);
  }

 private:
  static int onPassword(ssh_session, const char* user, const char* password, void* self) {
    auto& s = *static_cast<Session*>(self);
    // Every password attempt is counted, right or wrong. Both comparisons are by content, as one
    // side is a string type.
    const bool ok = s.server_.farm_.With(s.machine_, [&](Machine& m) {
      Count(m, "ssh auth");
      return user == kRootUser && password == m.sshPassword;
    });
    if (ok) return SSH_AUTH_SUCCESS;
    ++s.failedLogins_;
    return SSH_AUTH_DENIED;
  }

  static ssh_channel onChannelOpen(ssh_session session, void* self) {
    auto& s = *static_cast<Session*>(self);
    // One channel per connection; returning null refuses another.
    if (s.channel_ != nullptr) return nullptr;
    s.channel_ = ssh_channel_new(session);
    if (s.channel_ != nullptr) ssh_set_channel_callbacks(s.channel_, &s.channelCallbacks_);
    return s.channel_;
  }

  static int onExec(ssh_session, ssh_channel, const char* command, void* self) {
    auto& s = *static_cast<Session*>(self);
    // Only the first command is taken. It is just stored here, which ends the first loop in Run.
    if (s.command_) return SSH_ERROR;
    s.command_ = command;
    return SSH_OK;
  }

  void setLed(bool on) {
    server_.farm_.With(machine_, [&](Machine& m) { m.led = on; });
  }

  Outcome execute(const std::string& command) {
    // The faults are copied out so that the pauses below happen outside With. The command is
    // recorded even when it turns out to be unknown.
    const Faults faults = server_.farm_.With(machine_, [&](Machine& m) {
      Record(m, "ssh exec", LastRequest::Bytes(command));
      return m.faults;
    });
    server_.pause(std::chrono::milliseconds(faults.slowMs));
    // Commands must match to the last character, since the stop command is also how the locate
    // command begins.
    const bool locate = command == kLocateCommand;
    if (!locate && command != kStopLocateCommand) {
      // The message names the first word only: "reboot now" gives "sh: 1: reboot: not found".
      return {127, "sh: 1: " + command.substr(0, command.find(' ')) + ": not found\n"};
    }
    if (faults.commandFails) return {1, "led_ctl: cannot open /dev/led_red: Device or resource busy\n"};
    setLed(false);
    if (locate) {
      // If the server stops during this pause, the LED stays off and the command fails.
      if (!server_.pause(kLocatePause)) return {143, ""};
      setLed(true);
    }
    return {};
  }

  SshServer& server_;
  ssh_session session_;
  std::size_t machine_;
  ssh_server_callbacks_struct serverCallbacks_{};
  ssh_channel_callbacks_struct channelCallbacks_{};
  // Not freed here: ssh_free releases a session's channels along with it.
  ssh_channel channel_ = nullptr;
  std::optional<std::string> command_;
  int failedLogins_ = 0;
};

common::Result<std::unique_ptr<SshServer>> SshServer::Create(Farm& farm) {
  ssh_bind bind = ssh_bind_new();
  if (bind == nullptr) return MakeError("ssh_bind_new failed");
  // The server owns the bind from here, so the early returns below free it.
  std::unique_ptr<SshServer> server(new SshServer(farm, bind));
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_RSA, kHostKeyBits, &key) != SSH_OK) {
    return MakeError("generating the SSH host key failed");
  }
  // The bind owns the key from here on, whatever the outcome.
  const bool processConfig = false;
  // Config processing is turned off so that system-wide libssh settings cannot change the
  // algorithms set here. The first option that fails ends the chain, and its error is the one
  // reported.
  if (ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK ||
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK ||
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kHostKeyAlgorithms) != SSH_OK ||
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchanges) != SSH_OK) {
    return MakeError(std::string("setting up the SSH server failed: ") + ssh_get_error(bind));
  }
  return server;
}

// The bind never listens: it holds the host key and options, and run hands it sockets that are
// already connected.
SshServer::SshServer(Farm& farm, ssh_bind_struct* bind) : farm_(farm), bind_(bind, ssh_bind_free) {}

// Shutting a descriptor down wakes its thread without closing it, as closing stays with that
// thread. Waiting gives up the lock, which lets sessions remove themselves through forget.
SshServer::~SshServer() {
  std::unique_lock lock(liveMutex_);
  stopping_ = true;
  for (const auto& [id, live] : live_) {
    if (live.fd >= 0) ::shutdown(live.fd, SHUT_RDWR);
  }
  changed_.notify_all();
  if (!changed_.wait_for(lock, kStopGrace, [&] { return live_.empty(); })) {
    std::cerr << "kestrium-farmsim: " << live_.size() << " SSH sessions still running at stop" << std::endl;
  }
}

void SshServer::Serve(boost::asio::ip::tcp::socket socket, std::size_t machine) {
  std::uint64_t id = 0;
  int fd = -1;
  {
    // The limit check and the new entry share one lock, so simultaneous calls cannot exceed the
    // limit. The entry exists before the thread starts, so the destructor waits for that thread
    // too.
    std::lock_guard lock(liveMutex_);
    if (stopping_ || live_.size() >= kMaxSshSessions) return;  // the socket closes: refused
    boost::system::error_code ec;
    // Takes the descriptor away from Asio, whose socket would otherwise close it on return.
    fd = socket.release(ec);
    if (ec) return;
    id = nextId_++;
    live_[id] = Live{fd, std::chrono::steady_clock::now()};
  }
  std::thread([this, fd, machine, id] { run(fd, machine, id); }).detach();
}

void SshServer::Sweep() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(liveMutex_);
  for (const auto& [id, live] : live_) {
    // Only shuts down; the session's own thread notices the lost connection and cleans up.
    if (live.fd >= 0 && now - live.started > kSshSessionLimit) ::shutdown(live.fd, SHUT_RDWR);
  }
}

// Returns true when the whole time has passed and false when the server is stopping. The predicate
// matters because forget notifies the same condition.
bool SshServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(liveMutex_);
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void SshServer::release(std::uint64_t id) {
  std::lock_guard lock(liveMutex_);
  // The entry itself stays, so the session still counts towards the limit and the destructor still
  // waits for it.
  live_[id].fd = -1;
}

void SshServer::forget(std::uint64_t id) {
  std::lock_guard lock(liveMutex_);
  live_.erase(id);
  // Notified under the lock, so the destructor cannot see the empty map and destroy the condition
  // before this call ends.
  changed_.notify_all();
}

void SshServer::run(int fd, std::size_t machine, std::uint64_t id) {
  {
    // The inner scope ends the gauge and frees the session before forget, after which the server
    // may be destroyed.
    Farm::Entered running(farm_, GaugeKind::sshSessions);
    std::unique_ptr<ssh_session_struct, void (*)(ssh_session)> session(ssh_new(), ssh_free);
    bool accepted = false;
    bool owned = false;  // by the session, which then closes it
    if (session) {
      // All session threads share one bind, so they accept one at a time.
      std::lock_guard lock(bindMutex_);
      accepted = ssh_bind_accept_fd(bind_.get(), session.get(), fd) == SSH_OK;
      // Asked even when accepting failed, because the session may have taken the descriptor by
      // then. Closing it here as well would close it twice.
      owned = ssh_get_fd(session.get()) == fd;
    }
    if (accepted)
      Session(*this, session.get(), machine).Run(std::chrono::steady_clock::now() + kSshSessionLimit);
    // From here the descriptor may close and its number be reused: Sweep must not touch it.
    release(id);
    if (accepted) ssh_disconnect(session.get());
    if (!owned) ::close(fd);
  }
  forget(id);
}

}  // namespace kestrium::farmsim

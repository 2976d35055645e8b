// SPDX-License-Identifier: Apache-2.0
#include "transport/transport.h"

#include "common/system_error.h"
#include "transport/completion.h"
#include "transport/limits.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <stdexcept>
#include <system_error>

namespace kestrium::transport {
namespace asio = boost::asio;

namespace {

// Old machine firmware speaks TLS 1.0 with 1024-bit RSA keys: allow them for device requests.
constexpr const char* kDeviceCipherList = "DEFAULT:@SECLEVEL=0";
// How long the curl thread sleeps when nothing happens; new requests and stopping wake it at once.
constexpr int kIdleWaitMs = 1000;

using boost::asio::ip::tcp;

// The peer address curl names for a hop, with IPv4-mapped IPv6 addresses as the IPv4 address
// they reach; nullopt when curl names none it can parse.
std::optional<tcp::endpoint> hopEndpoint(const char* ip, int port) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(ip != nullptr ? ip : "", ec);
  if (ec || port <= 0 || port > 65535) return std::nullopt;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::string endpointText(const tcp::endpoint& endpoint) {
  const std::string ip = endpoint.address().to_string();
  return (endpoint.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(endpoint.port());
}

// A connection to the unspecified address reaches the local listeners too.
bool reaches(const tcp::endpoint& hop, const tcp::endpoint& listening) {
  return hop.port() == listening.port() &&
         (hop.address() == listening.address() || hop.address().is_unspecified());
}

using common::ErrorCode;

// What a curl failure means to the callers: `osError` is the system's error number curl saw.
ErrorCode codeOf(CURLcode code, long osError) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorCode::kTimedOut;
    case CURLE_OUT_OF_MEMORY:
      return ErrorCode::kLocalResource;
    // Without a system error no socket could be made: that is this computer's trouble.
    case CURLE_COULDNT_CONNECT:
      return osError != 0 ? common::CodeOfErrno(static_cast<int>(osError)) : ErrorCode::kLocalResource;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return ErrorCode::kTls;
    case CURLE_GOT_NOTHING:
      return ErrorCode::kEmptyReply;
    default:
      break;
  }
  const ErrorCode system = osError != 0 ? common::CodeOfErrno(static_cast<int>(osError)) : ErrorCode::kOther;
  if (system == ErrorCode::kLocalResource) return system;
  if (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR) return ErrorCode::kCutShort;
  return system;
}

void initCurlOnce() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) throw std::runtime_error(std::string("curl_global_init: ") + curl_easy_strerror(code));
}

}  // namespace

struct Transport::Transfer {
  Transfer(Request request, EasyHandle easy, Completion<Result<Reply>> done)
      : request(std::move(request)), easy(std::move(easy)), done(std::move(done)) {}

  common::Error error(ErrorCode code, const std::string& cause) const {
    return common::MakeError(code, std::string(MethodName(request.method)) + " \"" + request.url + "\": " + cause);
  }

  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t n = size * count;
    if (transfer.reply.body.size() + n > kReplyBodyLimit) {
      transfer.replyTooLarge = true;
      return 0;  // makes curl fail the transfer
    }
    transfer.reply.body.append(data, n);
    return n;
  }

  static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    auto n = transfer.request.body.Read(buffer, size * count);
    if (!n) {
      transfer.bodyError = n.error();
      return CURL_READFUNC_ABORT;
    }
    return *n;
  }

  // Called for every request curl sends (the first and each redirect), once connected and before
  // a byte of the request goes out.
  static int prereq(void* self, char* peerIp, char* /*localIp*/, int peerPort, int /*localPort*/) {
    auto& transfer = *static_cast<Transfer*>(self);
    return transfer.admit(hopEndpoint(peerIp, peerPort)) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  }

  bool admit(const std::optional<tcp::endpoint>& hop) {
    if (!hop) {
      refusal = "refused: the connection's peer address is unknown";
      return false;
    }
    if (ownAddress && reaches(*hop, *ownAddress)) {
      refusal = "refused: " + endpointText(*hop) + " is this program's own address";
      return false;
    }
    if (!firstHop) {
      firstHop = hop;
      return true;
    }
    if (*hop == *firstHop) return true;
    refusal = "redirect to " + endpointText(*hop) + " refused: redirects are followed only on " +
              endpointText(*firstHop) + ", the address the request went to";
    return false;
  }

  static int seek(void* self, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    return transfer.request.body.Seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  // Sets every option a request uses, so an easy handle reused by a CookieClient carries nothing
  // over from its previous request but its cookies.
  CURLcode configure() {
    CURL* e = easy.get();
    errorBuffer[0] = '\0';
    const auto addHeader = [this](const std::string& header) {
      curl_slist* grown = curl_slist_append(headerList.get(), header.c_str());
      if (grown == nullptr) return false;
      (void)headerList.release();  // curl_slist_append returned the same list, grown
      headerList.reset(grown);
      return true;
    };
    for (const auto& header : request.headers) {
      if (!addHeader(header)) return CURLE_OUT_OF_MEMORY;
    }
    // Without this, curl waits for "100 Continue" before a large body and some machines never send it.
    if (!addHeader("Expect:")) return CURLE_OUT_OF_MEMORY;

    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(e, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_POSTREDIR, 0L);
    set(CURLOPT_PROXY, "");
    // Machines are reached by bare address, so there is nothing worth caching; and curl's host
    // cache, a hash of a few slots walked on every lookup, would hold every address a scan touched
    // for a minute, which makes a /16 scan quadratic.
    set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // Machines are reached by bare address and present self-signed certificates.
    set(CURLOPT_SSL_VERIFYPEER, 0L);
    set(CURLOPT_SSL_VERIFYHOST, 0L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1));
    set(CURLOPT_SSL_CIPHER_LIST, kDeviceCipherList);
    set(CURLOPT_FORBID_REUSE, request.connection == Connection::kClose ? 1L : 0L);
    set(CURLOPT_HTTPHEADER, headerList.get());
    set(CURLOPT_WRITEFUNCTION, &Transfer::write);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_PREREQFUNCTION, &Transfer::prereq);
    set(CURLOPT_PREREQDATA, static_cast<void*>(this));
    if (request.method == Method::kPost) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.Size()));
      set(CURLOPT_READFUNCTION, &Transfer::read);
      set(CURLOPT_READDATA, static_cast<void*>(this));
      set(CURLOPT_SEEKFUNCTION, &Transfer::seek);
      set(CURLOPT_SEEKDATA, static_cast<void*>(this));
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    return code;
  }

  Result<Reply> outcome(CURLcode code) {
    if (!refusal.empty()) return error(ErrorCode::kOther, refusal);
    if (replyTooLarge) {
      return error(ErrorCode::kTooLarge, "reply body larger than " + std::to_string(kReplyBodyLimit) + " bytes");
    }
    if (bodyError) return error(bodyError->code, bodyError->text);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return error(ErrorCode::kTimedOut, "timeout after " + std::to_string(request.timeLimit.count()) + " ms");
    }
    long osError = 0;
    if (code != CURLE_OK) curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osError);
    if (code == CURLE_COULDNT_CONNECT && osError != 0) {
      return error(codeOf(code, osError), "connect: " + std::system_category().message(static_cast<int>(osError)));
    }
    if (code != CURLE_OK) {
      return error(codeOf(code, osError), errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code));
    }
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return std::move(reply);
  }

  Request request;
  EasyHandle easy;
  Completion<Result<Reply>> done;
  HeaderList headerList;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Reply reply;
  bool replyTooLarge = false;
  std::optional<common::Error> bodyError;
  std::optional<tcp::endpoint> ownAddress;  // set when queued
  std::optional<tcp::endpoint> firstHop;
  std::string refusal;  // why a hop was refused
};

Transport::Transport() {
  initCurlOnce();
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::runtime_error("curl_multi_init failed");
  curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kIdleConnections);
  thread_ = std::thread([this] { run(); });
}

Transport::~Transport() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  thread_.join();
}

awaitable<Result<Reply>> Transport::Send(Request request) { return send(std::move(request), NewEasyHandle()); }

awaitable<Result<Reply>> Transport::send(Request request, EasyHandle easy) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<Reply>)>(
      [this](auto handler, Request request, EasyHandle easy) {
        enqueue(std::make_unique<Transfer>(std::move(request), std::move(easy),
                                           Completion<Result<Reply>>(std::move(handler))));
      },
      asio::use_awaitable, std::move(request), std::move(easy));
}

void Transport::SetOwnAddress(const tcp::endpoint& listening) {
  std::lock_guard lock(mutex_);
  ownAddress_ = listening;
}

void Transport::enqueue(std::unique_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      transfer->ownAddress = ownAddress_;
      queued_.push_back(std::move(transfer));
      transfer = nullptr;
    }
  }
  if (transfer) {
    transfer->done(transfer->error(ErrorCode::kOther, "the transport has stopped"));
    return;
  }
  curl_multi_wakeup(multi_.get());
}

void Transport::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> incoming;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        incoming.swap(queued_);
        break;
      }
      incoming.swap(queued_);
    }
    for (auto& transfer : incoming) start(std::move(transfer));

    int active = 0;
    curl_multi_perform(multi_.get(), &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    curl_multi_poll(multi_.get(), nullptr, 0, kIdleWaitMs, nullptr);
  }

  std::vector<std::unique_ptr<Transfer>> unfinished;
  {
    std::lock_guard lock(mutex_);
    unfinished.swap(queued_);
  }
  for (auto& [easy, transfer] : running_) {
    curl_multi_remove_handle(multi_.get(), easy);
    unfinished.push_back(std::move(transfer));
  }
  running_.clear();
  for (auto& transfer : unfinished) transfer->done(transfer->error(ErrorCode::kOther, "the transport has stopped"));
}

void Transport::start(std::unique_ptr<Transfer> transfer) {
  if (!transfer->easy) {
    transfer->done(transfer->error(ErrorCode::kLocalResource, curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    return;
  }
  if (const CURLcode code = transfer->configure(); code != CURLE_OK) {
    transfer->done(transfer->error(codeOf(code, 0), curl_easy_strerror(code)));
    return;
  }
  if (const CURLMcode code = curl_multi_add_handle(multi_.get(), transfer->easy.get()); code != CURLM_OK) {
    const ErrorCode failure = code == CURLM_OUT_OF_MEMORY ? ErrorCode::kLocalResource : ErrorCode::kOther;
    transfer->done(transfer->error(failure, curl_multi_strerror(code)));
    return;
  }
  CURL* easy = transfer->easy.get();
  running_.emplace(easy, std::move(transfer));
}

void Transport::finish(CURL* easy, CURLcode code) {
  const auto it = running_.find(easy);
  if (it == running_.end()) return;
  std::unique_ptr<Transfer> transfer = std::move(it->second);
  running_.erase(it);
  curl_multi_remove_handle(multi_.get(), easy);
  transfer->done(transfer->outcome(code));
}

CookieClient::CookieClient(Transport& transport) : transport_(&transport), easy_(NewEasyHandle()) {
  // An empty file name switches the cookie engine on with an empty store, kept in memory only.
  if (easy_) curl_easy_setopt(easy_.get(), CURLOPT_COOKIEFILE, "");
}

awaitable<Result<Reply>> CookieClient::Send(Request request) {
  return transport_->send(std::move(request), easy_);
}

}  // namespace kestrium::transport

// SPDX-License-Identifier: Apache-2.0
#include "support/local_server.h"

#include <boost/asio/write.hpp>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace kestrium::test {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Serves test connections on a loopback port, plain or over TLS. An accept thread gives each
// connection a thread of its own, which wraps the socket in a Connection, does the handshake and
// runs the test's Serve function. Connection reads and writes raw bytes or simple HTTP messages,
// and pending_ carries bytes read past one request over to the next read. The open socket handles
// are shared under mutex_, so that the destructor can cut connections whose threads are blocked in
// a read before it joins them.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A self-signed certificate for a name no client asks for, as machines present them.
void useSelfSignedCertificate(asio::ssl::context& context, int keyBits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(keyBits));
  X509* certificate = X509_new();
  if (key == nullptr || certificate == nullptr) throw std::runtime_error("test certificate: out of memory");
  // The field counts from zero: 2 means X.509 version 3.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("machine.invalid"), -1,
                             -1, 0);
  // Issuer equal to subject makes it self-signed. The signature covers all fields, so it must come
  // after the last change to them.
  X509_set_issuer_name(certificate, name);
  X509_sign(certificate, key, EVP_sha256());
  const bool used = SSL_CTX_use_certificate(context.native_handle(), certificate) == 1 &&
                    SSL_CTX_use_PrivateKey(context.native_handle(), key) == 1;
  // The context holds its own references by now; dropping these before the throw below covers both
  // outcomes.
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (!used) throw std::runtime_error("test certificate: not accepted by OpenSSL");
}

// Null for a plain server, which Connection takes as "no TLS".
std::unique_ptr<asio::ssl::context> tlsContext(LocalServer::Kind kind) {
  if (kind == LocalServer::Kind::kPlain) return nullptr;
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  if (kind == LocalServer::Kind::kLegacyTls) {
    // Must precede the certificate: stricter levels can refuse its 1024-bit key as well as TLS
    // 1.0. Equal minimum and maximum versions then leave TLS 1.0 as the only choice.
    SSL_CTX_set_security_level(context->native_handle(), 0);
    SSL_CTX_set_cipher_list(context->native_handle(), "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context->native_handle(), TLS1_VERSION);
  }
  useSelfSignedCertificate(*context, kind == LocalServer::Kind::kLegacyTls ? 1024 : 2048);
  return context;
}

}  // namespace

// An absent header gives nullopt, a header without a value an empty string.
std::optional<std::string> ReceivedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// The TLS stream only refers to socket_ and the context, so both must stay in place while it is in
// use.
Connection::Connection(tcp::socket socket, asio::ssl::context* tls) : socket_(std::move(socket)) {
  if (tls != nullptr) tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *tls);
}

bool Connection::Handshake() {
  if (!tls_) return true;
  boost::system::error_code ec;
  tls_->handshake(asio::ssl::stream_base::server, ec);
  return !ec;
}

// Hands out the bytes left over by ReadHttpRequest before it touches the socket. An empty string
// means the peer closed or the read failed.
std::string Connection::ReadSome() {
  if (!pending_.empty()) return std::exchange(pending_, {});
  char buffer[65536];
  boost::system::error_code ec;
  const std::size_t n = tls_ ? tls_->read_some(asio::buffer(buffer), ec) : socket_.read_some(asio::buffer(buffer), ec);
  return ec ? std::string() : std::string(buffer, n);
}

std::string Connection::ReadToEnd() {
  std::string all;
  for (std::string more = ReadSome(); !more.empty(); more = ReadSome()) all += more;
  return all;
}

// Errors are dropped, so a client that hangs up early does not throw into the serving thread.
void Connection::Write(std::string_view bytes) {
  boost::system::error_code ec;
  if (tls_) {
    asio::write(*tls_, asio::buffer(bytes), ec);
  } else {
    asio::write(socket_, asio::buffer(bytes), ec);
  }
}

std::optional<ReceivedRequest> Connection::ReadHttpRequest() {
  std::string data = std::exchange(pending_, {});
  std::size_t headerEnd;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const std::string more = ReadSome();
    if (more.empty()) return std::nullopt;
    data += more;
  }
  ReceivedRequest request;
  std::size_t lineStart = 0;
  bool first = true;
  while (lineStart < headerEnd) {
    std::size_t lineEnd = data.find("\r\n", lineStart);
    const std::string_view line(data.data() + lineStart, lineEnd - lineStart);
    if (first) {
      const auto space = line.find(' ');
      request.method = std::string(line.substr(0, space));
      // The target lies between the first and the last space: in "GET / HTTP/1.1" these are at 3
      // and 5, so 5 - 3 - 1 = 1 character is taken from position 4.
      request.target = std::string(line.substr(space + 1, line.rfind(' ') - space - 1));
      first = false;
    } else {
      const auto colon = line.find(':');
      std::string_view value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // After the last header this becomes headerEnd + 2, which ends the loop.
    lineStart = lineEnd + 2;
  }
  // Without the header the length is 0, and whatever follows the blank line is left for the next
  // read.
  const std::size_t length = std::stoull(request.Header("Content-Length").value_or("0"));
  const std::size_t bodyStart = headerEnd + 4;
  while (data.size() < bodyStart + length) {
    const std::string more = ReadSome();
    if (more.empty()) return std::nullopt;
    data += more;
  }
  request.body = data.substr(bodyStart, length);
  // With the body starting at 100, a length of 20 and 130 bytes read, the last 10 belong to the
  // next request.
  pending_ = data.substr(bodyStart + length);
  return request;
}

// Each entry of headers is a complete "Name: value" line. Content-Length is added here, so the
// connection can stay open for another request.
void Connection::WriteHttpResponse(int status, const std::vector<std::string>& headers, std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& header : headers) head += header + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  Write(head);
  Write(body);
}

// Ends the traffic but leaves the descriptor open until the Connection goes, so its number cannot
// be reused while openHandles_ lists it.
void Connection::Close() {
  boost::system::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
}

tcp::socket::native_handle_type Connection::NativeHandle() { return socket_.native_handle(); }

// Port 0 lets the system choose. The acceptor already listens before the thread starts, so clients
// may connect as soon as the constructor returns.
LocalServer::LocalServer(Serve serve, Kind kind)
    : serve_(std::move(serve)), tls_(tlsContext(kind)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  port_ = acceptor_.local_endpoint().port();
  acceptorThread_ = std::thread([this] { acceptLoop(); });
}

LocalServer::~LocalServer() {
  // Set before the wake-up, or the loop would serve that connection and block in accept again.
  stopping_ = true;
  wakeAccept();
  // After this join nothing adds to threads_ or openHandles_ any more.
  acceptorThread_.join();
  {
    std::lock_guard lock(mutex_);
    boost::system::error_code ignored;
    for (const auto& handle : openHandles_) {
      asio::detail::socket_ops::shutdown(handle, asio::socket_base::shutdown_both, ignored);
#ifdef _WIN32
      // A shutdown does not end a blocked read there: cancel the reads of every thread.
      CancelIoEx(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)), nullptr);
#endif
    }
  }
  // Joined outside the lock, because each connection thread needs mutex_ to take its handle off
  // the list.
  for (auto& thread : threads_) thread.join();
}

// A connection of its own wakes the blocked accept on every system (a shutdown of a listening
// socket does on Linux only).
void LocalServer::wakeAccept() {
  tcp::socket socket(io_);
  boost::system::error_code ignored;
  socket.connect(acceptor_.local_endpoint(ignored), ignored);
}

void LocalServer::acceptLoop() {
  while (!stopping_) {
    tcp::socket socket(io_);
    boost::system::error_code ec;
    acceptor_.accept(socket, ec);
    // Tested again after accept, so the waking connection is neither counted nor served.
    if (stopping_) break;
    if (ec) continue;
    ++connections_;
    const auto handle = socket.native_handle();
    {
      // Listed before its thread starts, so the destructor can cut it from the very beginning.
      std::lock_guard lock(mutex_);
      openHandles_.push_back(handle);
    }
    threads_.emplace_back([this, handle, socket = std::move(socket)]() mutable {
      {
        Connection connection(std::move(socket), tls_.get());
        if (connection.Handshake()) serve_(connection);
        // Declared after connection, so the mutex is released before the socket closes.
        std::lock_guard lock(mutex_);
        openHandles_.erase(std::find(openHandles_.begin(), openHandles_.end(), handle));
      }  // the socket closes here, after it left the list the destructor cuts
    });
  }
}

// The probe closes on return and nothing reserves the port afterwards.
unsigned short UnusedPort() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

}  // namespace kestrium::test

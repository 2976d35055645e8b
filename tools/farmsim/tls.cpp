// SPDX-License-Identifier: Apache-2.0
#include "tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace kestrium::farmsim {

namespace {

using common::MakeError;

// Old firmware: a 1024-bit RSA key and TLS 1.0; a client must lower its security level to talk
// to it, as it must for the real machines.
constexpr unsigned kKeyBits = 1024;
constexpr int kMinVersion = TLS1_VERSION;
constexpr int kMaxVersion = TLS1_VERSION;
constexpr long kValidDays = 3650;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

common::Error openSslError(std::string_view what) {
  char text[256] = "unknown error";
  // ERR_get_error takes the oldest entry off this thread's queue; with an empty queue the default
  // text stays.
  if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
  return MakeError(std::string(what) + ": " + text);
}

common::Result<Certificate> selfSigned(EVP_PKEY* key) {
  Certificate cert(X509_new(), X509_free);
  if (!cert) return openSslError("X509_new");
  // X.509 counts versions from zero, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a day back lets clients whose clock runs behind accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
  // The name belongs to the certificate and is edited in place, so it must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kr5"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kr5-miner"),
                             -1, -1, 0);
  // The issuer equals the subject and the signing key is the certificate's own, which makes it
  // self-signed. Signing comes last because the signature covers all fields set before it.
  if (X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key) != 1 ||
      X509_sign(cert.get(), key, EVP_sha256()) == 0) {
    return openSslError("signing the certificate");
  }
  return cert;
}

}  // namespace

// Makes a fresh key, has selfSigned wrap it in a certificate, and loads both into a server
// context. The first failing step returns its error and no context. Each call gives a new key and
// certificate.
common::Result<std::unique_ptr<boost::asio::ssl::context>> MakeMachineTls() {
  Key key(EVP_RSA_gen(kKeyBits), EVP_PKEY_free);
  if (!key) return openSslError("generating the TLS key");
  auto cert = selfSigned(key.get());
  if (!cert) return cert.error();

  auto tls = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  SSL_CTX* ctx = tls->native_handle();
  // Must precede loading the certificate: OpenSSL checks its key against the security level, and
  // level 2, for one, refuses RSA keys under 2048 bits.
  SSL_CTX_set_security_level(ctx, 0);
  // The context takes its own references to certificate and key, so the local owners may free
  // theirs on return.
  if (SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0") != 1 ||
      SSL_CTX_set_min_proto_version(ctx, kMinVersion) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, kMaxVersion) != 1 ||
      SSL_CTX_use_certificate(ctx, cert->get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
    return openSslError("setting up TLS");
  }
  return tls;
}

}  // namespace kestrium::farmsim

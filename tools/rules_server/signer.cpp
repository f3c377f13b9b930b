/*
 * Implements SigningKey on OpenSSL. A key comes either from generation or from PEM text, and both
 * paths go through from_pkey. from_pkey rejects non-RSA keys and caches the public modulus and
 * exponent as base64url, so jwk_json needs no OpenSSL calls. Signing runs sign_claims → sign_token
 * → sign_bytes: the first builds the header, the second forms the dot-joined base64url input, and
 * the third makes the raw SHA-256 PKCS#1 v1.5 signature. Each OpenSSL failure becomes an Error
 * carrying the oldest queued error text, and the queue is then emptied.
 */
#include "rules_server/signer.hpp"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "sync/canonical.hpp"
#include "sync/openssl_handles.hpp"

namespace hg::rules_server {
namespace {

using sync::ossl::BigNum;
using sync::ossl::Bio;
using sync::ossl::MdCtx;

// The OpenSSL error queue's oldest entry, which names the first thing that went wrong.
Error openssl_error(std::string_view what) {
  std::string message(what);
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    message += ": ";
    message += buf;
  }
  // Emptied so that leftover entries are not reported with a later, unrelated failure.
  ERR_clear_error();
  return make_error(std::move(message));
}

// Reads one named big-number parameter of the key and returns its big-endian bytes in base64url;
// for example, the exponent 65537 is the bytes 01 00 01, which gives "AQAB".
Result<std::string> bn_param_base64url(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) return openssl_error("reading the RSA key");
  BigNum bn(raw);
  // BN_num_bytes is the minimal length, with no leading zero bytes, which is the unpadded form a
  // JWK carries.
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  return sync::base64url_encode(bytes);
}

}  // namespace

void SigningKey::PkeyFree::operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }

SigningKey::SigningKey(std::unique_ptr<EVP_PKEY, PkeyFree> pkey, std::optional<std::string> kid)
    : pkey_(std::move(pkey)), kid_(std::move(kid)) {}

Result<SigningKey> SigningKey::from_pkey(std::unique_ptr<EVP_PKEY, PkeyFree> pkey,
                                         std::optional<std::string> kid) {
  // Checked before any parameter is read, so a non-RSA key fails with a plain message instead of
  // an OpenSSL error.
  if (!EVP_PKEY_is_a(pkey.get(), "RSA")) return make_error("not an RSA key");
  auto n = bn_param_base64url(pkey.get(), OSSL_PKEY_PARAM_RSA_N);
  if (!n) return make_error(n.error());
  auto e = bn_param_base64url(pkey.get(), OSSL_PKEY_PARAM_RSA_E);
  if (!e) return make_error(e.error());
  // n and e are read while pkey still holds the key; after this move pkey is empty.
  SigningKey key(std::move(pkey), std::move(kid));
  key.n_ = std::move(n).value();
  key.e_ = std::move(e).value();
  return key;
}

Result<SigningKey> SigningKey::generate(unsigned bits, std::optional<std::string> kid) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits)));
  if (!pkey) return openssl_error("generating an RSA key");
  return from_pkey(std::move(pkey), std::move(kid));
}

Result<SigningKey> SigningKey::from_private_key_pem(std::string_view pem,
                                                    std::optional<std::string> kid) {
  // The memory BIO reads the caller's buffer in place, so pem must stay alive while bio is used,
  // which holds within this call.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return openssl_error("reading the PEM key");
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!pkey) return openssl_error("reading the PEM key");
  return from_pkey(std::move(pkey), std::move(kid));
}

nlohmann::json SigningKey::jwk_json() const {
  nlohmann::json jwk = {{"kty", "RSA"}, {"use", "sig"}, {"alg", "RS256"}, {"n", n_}, {"e", e_}};
  if (kid_) jwk["kid"] = *kid_;
  return jwk;
}

Result<std::string> SigningKey::private_key_pem() const {
  Bio bio(BIO_new(BIO_s_mem()));
  // Written with no cipher and no passphrase, so from_private_key_pem can read it back without a
  // password.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), pkey_.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1) {
    return openssl_error("writing the PEM key");
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, so the returned string copies it before bio is freed on
  // return.
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

Result<std::string> SigningKey::sign_bytes(std::string_view bytes) const {
  MdCtx md(EVP_MD_CTX_new());
  // Set by EVP_DigestSignInit and freed together with md; freeing it separately would free it
  // twice.
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, pkey_.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
    return openssl_error("signing");
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t len = 0;
  // With a null output buffer this call only reports the largest possible signature length, which
  // is the key's size in bytes, such as 256 for 2048 bits.
  if (EVP_DigestSign(md.get(), nullptr, &len, data, bytes.size()) != 1) {
    return openssl_error("signing");
  }
  std::string signature(len, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &len, data,
                     bytes.size()) != 1) {
    return openssl_error("signing");
  }
  // The second call may write fewer bytes than the first reported, so the string is cut to the
  // length actually written.
  signature.resize(len);
  return signature;
}

Result<std::string> SigningKey::sign_token(std::string_view header_json,
                                           std::string_view claims_json) const {
  // The signature covers exactly this ASCII text, and the token is this text plus a dot and the
  // encoded signature.
  std::string input =
      sync::base64url_encode(header_json) + "." + sync::base64url_encode(claims_json);
  auto signature = sign_bytes(input);
  if (!signature) return make_error(signature.error());
  return input + "." + sync::base64url_encode(signature.value());
}

Result<std::string> SigningKey::sign_claims(std::string_view claims_json) const {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (kid_) header["kid"] = *kid_;
  return sign_token(header.dump(), claims_json);
}

Status write_private_key_file(const std::string& path, std::string_view pem) {
  // Every failure path copies errno before calling close(), since close() may overwrite it.
  auto failed = [&](int err) { return make_error(path + ": " + std::strerror(err)); };
  // Created 0600 so that the key is never readable by others, not even for a moment.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  // A file that was there before keeps its mode through open(): narrowed here.
  if (fchmod(fd, 0600) != 0) {
    const int err = errno;
    close(fd);
    return failed(err);
  }
  for (std::size_t done = 0; done < pem.size();) {
    const ssize_t n = write(fd, pem.data() + done, pem.size() - done);
    // A write interrupted before transferring anything is retried; a short write advances done,
    // and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return failed(err);
    }
    done += static_cast<std::size_t>(n);
  }
  // close() can report a write error that surfaced late, so its failure counts as a failed write.
  if (close(fd) != 0) return failed(errno);
  return ok_status();
}

}  // namespace hg::rules_server

/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call or incrementally, and
 * renders the digest as lowercase hex.
 */
#include "core/sha256.h"

#include <openssl/evp.h>

namespace tw {
namespace {

// Writes two characters per byte, high nibble first: 0xAB becomes "ab", so a 32-byte digest gives
// 64 characters.
std::string lower_hex(const unsigned char* digest, unsigned int len) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return lower_hex(digest, len);
}

// Owns the EVP context and frees it when the Sha256 object is destroyed.
struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

// Finalizes the digest over everything passed to update since construction.
std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(context_->ctx, digest, &len);
  return lower_hex(digest, len);
}

}  // namespace tw

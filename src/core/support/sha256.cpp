#include "core/support/sha256.h"

// The digest functions themselves, not the provider interface: that one loads
// the configuration and registers every algorithm on first use, which costs
// milliseconds and megabytes of a long-running daemon's memory.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "base/hex.h"

namespace tw {
namespace {

std::string lower_hex(const unsigned char* digest, unsigned int len) {
  return encode_hex({reinterpret_cast<const char*>(digest), len});
}

}  // namespace

// The incremental functions even for one piece: OpenSSL's one-call SHA256()
// goes through the provider interface.
std::string sha256_hex(std::string_view bytes) {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, bytes.data(), bytes.size());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &ctx);
  return lower_hex(digest, SHA256_DIGEST_LENGTH);
}

struct Sha256::Context {
  SHA256_CTX ctx;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  SHA256_Init(&context_->ctx);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  SHA256_Update(&context_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &context_->ctx);
  return lower_hex(digest, SHA256_DIGEST_LENGTH);
}

}  // namespace tw

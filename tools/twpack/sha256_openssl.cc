/*
 * Computes a SHA-256 digest piece by piece through OpenSSL's EVP interface. A null state_ is the
 * error flag for the whole object: the constructor leaves it null when setup fails, update() drops
 * it on failure, and finish() reports it as nullopt. finish() drops the state too, so a second
 * call returns nullopt.
 */
#include <openssl/evp.h>

#include "sha256.h"

namespace twpack {

struct Sha256Hasher::State {
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
};

Sha256Hasher::Sha256Hasher() {
  auto state = std::make_unique<State>();
  if (state->context && EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) == 1) state_ = std::move(state);
}

// Defaulted here, after State is complete, because destroying the owned State needs its full
// definition.
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
  if (state_ && EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) state_.reset();
}

std::optional<Sha256Digest> Sha256Hasher::finish() {
  if (!state_) return std::nullopt;
  Sha256Digest digest{};
  unsigned int length = 0;
  const bool finished =
      EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) == 1 && length == digest.size();
  state_.reset();
  if (!finished) return std::nullopt;
  return digest;
}

}  // namespace twpack

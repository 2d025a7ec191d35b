/*
 * Runs digests through an OpenSSL EVP context. `state_` is set only once the context is allocated
 * and initialised, and a failed update or finish() clears it, so null means failed or spent to the
 * other methods.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "platform/digest.h"

namespace portable::platform {

struct Digest::State {
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
};

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm) {
  const EVP_MD* const type = algorithm == DigestAlgorithm::kMd5 ? EVP_md5() : EVP_sha256();
  auto state = std::make_unique<State>();
  if (state->context && EVP_DigestInit_ex(state->context.get(), type, nullptr) == 1) state_ = std::move(state);
}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes) {
  if (state_ && EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) state_.reset();
}

bool Digest::finish(std::span<std::uint8_t> digest) {
  if (!state_) return false;
  // EVP_DigestFinal_ex is not told the caller's length, so it writes into a buffer of the largest
  // size. With SHA-256 and a 16-byte span, 32 bytes land here and none are copied.
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> whole{};
  unsigned int length = 0;
  const bool finished = EVP_DigestFinal_ex(state_->context.get(), whole.data(), &length) == 1 &&
                        length == digest_size(algorithm_) && digest.size() == length;
  state_.reset();
  if (!finished) return false;
  std::copy_n(whole.begin(), length, digest.begin());
  return true;
}

}  // namespace portable::platform

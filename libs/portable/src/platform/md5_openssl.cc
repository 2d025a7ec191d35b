/*
 * Computes MD5 piece by piece through OpenSSL's EVP interface. The constructor fills state_ only
 * once the context is allocated and initialised, so a non-null state_ means a usable context. A
 * failed update or any finish clears it, and finish then gives nullopt.
 */
#include <openssl/evp.h>

#include "platform/md5.h"

namespace portable::platform {

struct Md5Hasher::State {
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
};

Md5Hasher::Md5Hasher() {
  auto state = std::make_unique<State>();
  if (state->context && EVP_DigestInit_ex(state->context.get(), EVP_md5(), nullptr) == 1) state_ = std::move(state);
}

Md5Hasher::Md5Hasher(Md5Hasher&&) noexcept = default;
Md5Hasher& Md5Hasher::operator=(Md5Hasher&&) noexcept = default;
Md5Hasher::~Md5Hasher() = default;

void Md5Hasher::update(std::span<const std::uint8_t> bytes) {
  if (state_ && EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) state_.reset();
}

std::optional<Md5Digest> Md5Hasher::finish() {
  if (!state_) return std::nullopt;
  Md5Digest digest{};
  unsigned int length = 0;
  // The length check turns a digest that does not fill Md5Digest exactly into a failure.
  const bool finished = EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) == 1 &&
                        length == digest.size();
  state_.reset();
  if (!finished) return std::nullopt;
  return digest;
}

}  // namespace portable::platform

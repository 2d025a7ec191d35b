/*
 * Computes MD5 piece by piece through Windows CNG, with the running hash held in state_. A null
 * state_ marks a hasher that could not start, has failed or is finished: update then does nothing
 * and finish gives nullopt.
 */
#include "platform/cng_hash_win.h"
#include "platform/md5.h"

namespace portable::platform {
namespace {

// Opened once and kept for the process.
BCRYPT_ALG_HANDLE md5_provider() {
  static const UniqueCngAlgorithm provider = open_cng_algorithm(BCRYPT_MD5_ALGORITHM);
  return provider.get();
}

}  // namespace

struct Md5Hasher::State {
  CngHash hash;
};

Md5Hasher::Md5Hasher() {
  CngHash hash(md5_provider());
  if (hash.is_valid()) state_ = std::make_unique<State>(State{std::move(hash)});
}

// Defaulted here rather than where the class is declared, because State is complete only from this
// point on.
Md5Hasher::Md5Hasher(Md5Hasher&&) noexcept = default;
Md5Hasher& Md5Hasher::operator=(Md5Hasher&&) noexcept = default;
Md5Hasher::~Md5Hasher() = default;

void Md5Hasher::update(std::span<const std::uint8_t> bytes) {
  if (state_ && !state_->hash.update(bytes)) state_.reset();
}

std::optional<Md5Digest> Md5Hasher::finish() {
  if (!state_) return std::nullopt;
  Md5Digest digest{};
  const bool finished = state_->hash.finish(digest);
  state_.reset();
  if (!finished) return std::nullopt;
  return digest;
}

}  // namespace portable::platform

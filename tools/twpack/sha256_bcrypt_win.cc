/*
 * Implements the hasher on Windows CNG. The state pointer doubles as the success flag: any failure
 * in construction or update clears it, later updates then do nothing, and finish returns no
 * digest.
 */
#include "platform/cng_hash_win.h"
#include "sha256.h"

namespace twpack {
namespace {

using portable::platform::CngHash;

// Opened once and kept for the process.
BCRYPT_ALG_HANDLE sha256_provider() {
  // Opened on the first call; initialization of a function-local static is thread-safe.
  static const portable::platform::UniqueCngAlgorithm provider =
      portable::platform::open_cng_algorithm(BCRYPT_SHA256_ALGORITHM);
  return provider.get();
}

}  // namespace

struct Sha256Hasher::State {
  CngHash hash;
};

Sha256Hasher::Sha256Hasher() {
  CngHash hash(sha256_provider());
  if (hash.is_valid()) state_ = std::make_unique<State>(State{std::move(hash)});
}

// Defined here because destroying the unique_ptr needs the complete State. A moved-from hasher has
// no state, so its finish gives std::nullopt.
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
  if (state_ && !state_->hash.update(bytes)) state_.reset();
}

std::optional<Sha256Digest> Sha256Hasher::finish() {
  if (!state_) return std::nullopt;
  Sha256Digest digest{};
  const bool finished = state_->hash.finish(digest);
  // Released on success and failure alike, so a second finish returns std::nullopt.
  state_.reset();
  if (!finished) return std::nullopt;
  return digest;
}

}  // namespace twpack

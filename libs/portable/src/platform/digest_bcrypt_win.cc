/*
 * Runs digests through CNG hash objects. `state_` is non-null only while the hash is usable: a
 * failed construction, a failed update or any finish() leaves it null, after which update() does
 * nothing and finish() returns false.
 */
#include "platform/cng_hash_win.h"
#include "platform/digest.h"

namespace portable::platform {
namespace {

// Each opened at its first use and kept for the process: a program that
// hashes MD5 alone never opens SHA-256's.
BCRYPT_ALG_HANDLE provider(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kMd5: {
      static const UniqueCngAlgorithm md5 = open_cng_algorithm(BCRYPT_MD5_ALGORITHM);
      return md5.get();
    }
    case DigestAlgorithm::kSha256: {
      static const UniqueCngAlgorithm sha256 = open_cng_algorithm(BCRYPT_SHA256_ALGORITHM);
      return sha256.get();
    }
  }
  return nullptr;
}

}  // namespace

struct Digest::State {
  CngHash hash;
};

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm) {
  CngHash hash(provider(algorithm));
  if (hash.is_valid()) state_ = std::make_unique<State>(State{std::move(hash)});
}

// Defaulted here because the unique_ptr needs the complete State to destroy it.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes) {
  if (state_ && !state_->hash.update(bytes)) state_.reset();
}

bool Digest::finish(std::span<std::uint8_t> digest) {
  if (!state_) return false;
  // The length is compared first, so a buffer of another size never reaches the hash, yet the
  // state is dropped either way.
  const bool finished = digest.size() == digest_size(algorithm_) && state_->hash.finish(digest);
  state_.reset();
  return finished;
}

}  // namespace portable::platform

// Hashing through CNG (BCrypt), for every digest the programs compute on
// Windows: a provider opened once per algorithm, and hash objects fed piece
// by piece.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <span>

#include "platform/unique_resource.h"

namespace portable::platform {

struct CngAlgorithmTraits {
  using Type = BCRYPT_ALG_HANDLE;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type value) noexcept { ::BCryptCloseAlgorithmProvider(value, 0); }
};
using UniqueCngAlgorithm = UniqueResource<CngAlgorithmTraits>;

// Opens the provider of `algorithm` (BCRYPT_MD5_ALGORITHM,
// BCRYPT_SHA256_ALGORITHM); an empty owner when the system refuses. Opening
// costs far more than hashing a small file, so callers keep the provider
// for the process (one serves every thread).
[[nodiscard]] UniqueCngAlgorithm open_cng_algorithm(const wchar_t* algorithm);

// One digest in the making. Owns its hash object, whose memory CNG
// allocates (Windows 7 and later).
class CngHash {
 public:
  // A hash of the provider `algorithm`, which must outlive it. Not valid
  // when `algorithm` is null or the provider refuses.
  explicit CngHash(BCRYPT_ALG_HANDLE algorithm);

  [[nodiscard]] bool is_valid() const noexcept { return hash_.is_valid(); }
  // Adds `bytes` to what is hashed; false when the provider fails, which
  // spends the hash.
  [[nodiscard]] bool update(std::span<const std::uint8_t> bytes);
  // Writes the digest of everything added into `digest`, which has the
  // algorithm's digest length; false when the provider fails. The hash is
  // spent afterwards.
  [[nodiscard]] bool finish(std::span<std::uint8_t> digest);

 private:
  struct HashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type value) noexcept { ::BCryptDestroyHash(value); }
  };
  UniqueResource<HashTraits> hash_;
};

}  // namespace portable::platform

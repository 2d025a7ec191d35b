// SHA-256 digests, for the compression cache's keys and its entries' checks:
// OpenSSL's libcrypto on Linux, CNG (BCrypt) in twpack.exe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace twpack {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A SHA-256 digest computed piece by piece. Owns the provider's hash state.
class Sha256Hasher {
 public:
  Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
  ~Sha256Hasher();

  // Adds `bytes` to what is hashed. A provider failure is kept and makes
  // finish() fail.
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything added; std::nullopt when the provider failed.
  // The hasher is spent afterwards.
  [[nodiscard]] std::optional<Sha256Digest> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once the provider failed or finish() ran
};

}  // namespace twpack

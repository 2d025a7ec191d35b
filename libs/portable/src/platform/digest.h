// Digests through the platform's own implementation: CNG (BCrypt) on
// Windows, OpenSSL's libcrypto elsewhere. MD5 is the launcher's check of
// every file it writes; SHA-256 keys twpack's compression cache and checks
// its entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace portable::platform {

enum class DigestAlgorithm { kMd5, kSha256 };

// The length in bytes of a digest of `algorithm`.
[[nodiscard]] constexpr std::size_t digest_size(DigestAlgorithm algorithm) noexcept {
  return algorithm == DigestAlgorithm::kMd5 ? 16 : 32;
}

// A digest computed piece by piece, for content read through a small
// buffer. Owns the provider's hash state.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  [[nodiscard]] DigestAlgorithm algorithm() const noexcept { return algorithm_; }
  // Adds `bytes` to what is hashed. A provider failure is kept and makes
  // finish() fail.
  void update(std::span<const std::uint8_t> bytes);
  // Writes the digest of everything added into `digest`, which holds
  // digest_size(algorithm()) bytes. False when the provider failed or
  // `digest` has another length; `digest`'s bytes are then meaningless. The
  // hasher is spent afterwards.
  [[nodiscard]] bool finish(std::span<std::uint8_t> digest);

 private:
  struct State;
  DigestAlgorithm algorithm_;
  std::unique_ptr<State> state_;  // null once the provider failed or finish() ran
};

// A Digest of one algorithm, whose digest comes as an array of its length.
template <DigestAlgorithm kAlgorithm>
class DigestOf {
 public:
  using Value = std::array<std::uint8_t, digest_size(kAlgorithm)>;

  DigestOf() : digest_(kAlgorithm) {}

  // As Digest::update.
  void update(std::span<const std::uint8_t> bytes) { digest_.update(bytes); }
  // The digest of everything added; std::nullopt when the provider failed.
  // The hasher is spent afterwards.
  [[nodiscard]] std::optional<Value> finish() {
    Value value{};
    if (!digest_.finish(value)) return std::nullopt;
    return value;
  }

 private:
  Digest digest_;
};

using Md5Hasher = DigestOf<DigestAlgorithm::kMd5>;
using Sha256Hasher = DigestOf<DigestAlgorithm::kSha256>;
using Md5Digest = Md5Hasher::Value;
using Sha256Digest = Sha256Hasher::Value;

// The MD5 digest of `bytes`; std::nullopt when the provider fails.
[[nodiscard]] std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes);

// The SHA-256 digest of `bytes`; std::nullopt when the provider fails.
[[nodiscard]] std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);

}  // namespace portable::platform

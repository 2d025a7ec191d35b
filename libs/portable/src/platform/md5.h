// MD5 digests through the platform's own implementation: CNG (BCrypt) on
// Windows, OpenSSL's libcrypto elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace portable::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// An MD5 digest computed piece by piece, for content read through a small
// buffer. Owns the provider's hash state.
class Md5Hasher {
 public:
  Md5Hasher();
  Md5Hasher(const Md5Hasher&) = delete;
  Md5Hasher& operator=(const Md5Hasher&) = delete;
  Md5Hasher(Md5Hasher&&) noexcept;
  Md5Hasher& operator=(Md5Hasher&&) noexcept;
  ~Md5Hasher();

  // Adds `bytes` to what is hashed. A provider failure is kept and makes
  // finish() fail.
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything added; std::nullopt when the provider failed.
  // The hasher is spent afterwards.
  [[nodiscard]] std::optional<Md5Digest> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once the provider failed or finish() ran
};

// The MD5 digest of `bytes`; std::nullopt when the provider fails.
[[nodiscard]] std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes);

// The digest as 32 lower-case hexadecimal digits, in byte order.
[[nodiscard]] std::string to_lower_hex(const Md5Digest& digest);

}  // namespace portable::platform

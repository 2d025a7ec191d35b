// MD5 digests through the platform's own implementation: CNG (BCrypt) on
// Windows, OpenSSL's libcrypto elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace portable::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// The MD5 digest of `bytes`; std::nullopt when the provider fails.
[[nodiscard]] std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes);

// The digest as 32 lower-case hexadecimal digits, in byte order.
[[nodiscard]] std::string to_lower_hex(const Md5Digest& digest);

}  // namespace portable::platform

/*
 * Computes MD5 and SHA-256 digests of bytes already in memory, with a new hasher for each call,
 * and writes digests as hexadecimal text.
 */
#include "platform/digest.h"

#include "text/hex.h"

namespace portable::platform {

std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes) {
  Md5Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
  Sha256Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string to_lower_hex(std::span<const std::uint8_t> digest) {
  std::string hex;
  // Two digits per byte: a 16-byte digest takes 32 characters.
  hex.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) hex += text::to_hex(byte, 2);
  return hex;
}

}  // namespace portable::platform

/*
 * Builds the one-call digest on the piecewise hasher, whose failures surface only as nullopt from
 * finish, and renders digests as hex.
 */
#include "platform/md5.h"

#include "text/hex.h"

namespace portable::platform {

std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes) {
  Md5Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string to_lower_hex(const Md5Digest& digest) {
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) hex += text::to_hex(byte, 2);
  return hex;
}

}  // namespace portable::platform

#include "platform/digest.h"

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

}  // namespace portable::platform

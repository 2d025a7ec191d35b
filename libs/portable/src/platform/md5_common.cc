#include "platform/md5.h"

namespace portable::platform {

std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes) {
  Md5Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string to_lower_hex(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace portable::platform

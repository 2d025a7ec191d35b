#include <openssl/evp.h>

#include "platform/md5.h"

namespace portable::platform {

std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace portable::platform

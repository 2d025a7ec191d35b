#include <windows.h>
#include <bcrypt.h>

#include "platform/md5.h"
#include "support/unique_resource.h"

namespace portable::platform {
namespace {

struct AlgorithmTraits {
  using Type = BCRYPT_ALG_HANDLE;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type value) noexcept { ::BCryptCloseAlgorithmProvider(value, 0); }
};
struct HashTraits {
  using Type = BCRYPT_HASH_HANDLE;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type value) noexcept { ::BCryptDestroyHash(value); }
};

bool succeeded(NTSTATUS status) { return status >= 0; }

// Opening the provider costs far more than hashing a small file, so it is
// opened once and kept for the process (a provider handle serves every
// thread).
BCRYPT_ALG_HANDLE md5_provider() {
  static const UniqueResource<AlgorithmTraits> provider = [] {
    UniqueResource<AlgorithmTraits> opened;
    if (!succeeded(::BCryptOpenAlgorithmProvider(opened.put(), BCRYPT_MD5_ALGORITHM, nullptr, 0))) opened.reset();
    return opened;
  }();
  return provider.get();
}

}  // namespace

std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes) {
  const BCRYPT_ALG_HANDLE algorithm = md5_provider();
  if (algorithm == nullptr) return std::nullopt;
  // The hash object lives in memory CNG allocates (Windows 7 and later).
  UniqueResource<HashTraits> hash;
  if (!succeeded(::BCryptCreateHash(algorithm, hash.put(), nullptr, 0, nullptr, 0, 0))) {
    return std::nullopt;
  }
  std::span<const std::uint8_t> rest = bytes;
  while (!rest.empty()) {
    const ULONG chunk = rest.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(rest.size());
    if (!succeeded(::BCryptHashData(hash.get(), const_cast<PUCHAR>(rest.data()), chunk, 0))) {
      return std::nullopt;
    }
    rest = rest.subspan(chunk);
  }
  Md5Digest digest{};
  if (!succeeded(::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace portable::platform

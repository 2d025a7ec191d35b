#include <windows.h>
#include <bcrypt.h>

#include "platform/md5.h"
#include "platform/unique_resource.h"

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

struct Md5Hasher::State {
  UniqueResource<HashTraits> hash;
};

Md5Hasher::Md5Hasher() {
  const BCRYPT_ALG_HANDLE algorithm = md5_provider();
  if (algorithm == nullptr) return;
  // The hash object lives in memory CNG allocates (Windows 7 and later).
  auto state = std::make_unique<State>();
  if (succeeded(::BCryptCreateHash(algorithm, state->hash.put(), nullptr, 0, nullptr, 0, 0))) {
    state_ = std::move(state);
  }
}

Md5Hasher::Md5Hasher(Md5Hasher&&) noexcept = default;
Md5Hasher& Md5Hasher::operator=(Md5Hasher&&) noexcept = default;
Md5Hasher::~Md5Hasher() = default;

void Md5Hasher::update(std::span<const std::uint8_t> bytes) {
  while (state_ && !bytes.empty()) {
    const ULONG chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    if (!succeeded(::BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(bytes.data()), chunk, 0))) {
      state_.reset();
    }
    bytes = bytes.subspan(chunk);
  }
}

std::optional<Md5Digest> Md5Hasher::finish() {
  if (!state_) return std::nullopt;
  Md5Digest digest{};
  const bool finished =
      succeeded(::BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
  state_.reset();
  if (!finished) return std::nullopt;
  return digest;
}

}  // namespace portable::platform

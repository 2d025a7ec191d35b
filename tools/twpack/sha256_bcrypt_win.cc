#include <windows.h>
#include <bcrypt.h>

#include "platform/unique_resource.h"
#include "sha256.h"

namespace twpack {
namespace {

using portable::UniqueResource;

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

// Opened once and kept for the process; a provider handle serves every
// thread.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const UniqueResource<AlgorithmTraits> provider = [] {
    UniqueResource<AlgorithmTraits> opened;
    if (!succeeded(::BCryptOpenAlgorithmProvider(opened.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) opened.reset();
    return opened;
  }();
  return provider.get();
}

}  // namespace

struct Sha256Hasher::State {
  UniqueResource<HashTraits> hash;
};

Sha256Hasher::Sha256Hasher() {
  const BCRYPT_ALG_HANDLE algorithm = sha256_provider();
  if (algorithm == nullptr) return;
  auto state = std::make_unique<State>();
  if (succeeded(::BCryptCreateHash(algorithm, state->hash.put(), nullptr, 0, nullptr, 0, 0))) {
    state_ = std::move(state);
  }
}

Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
  while (state_ && !bytes.empty()) {
    const ULONG chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    if (!succeeded(::BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(bytes.data()), chunk, 0))) {
      state_.reset();
    }
    bytes = bytes.subspan(chunk);
  }
}

std::optional<Sha256Digest> Sha256Hasher::finish() {
  if (!state_) return std::nullopt;
  Sha256Digest digest{};
  const bool finished =
      succeeded(::BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
  state_.reset();
  if (!finished) return std::nullopt;
  return digest;
}

}  // namespace twpack

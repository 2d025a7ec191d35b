/*
 * Feeds bytes to CNG hash objects and turns status codes into owners that are empty after a
 * failure. An empty hash makes each later update and finish return false, so a caller may check
 * the last result alone.
 */
#include "platform/cng_hash_win.h"

namespace portable::platform {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

UniqueCngAlgorithm open_cng_algorithm(const wchar_t* algorithm) {
  UniqueCngAlgorithm opened;
  if (!succeeded(::BCryptOpenAlgorithmProvider(opened.put(), algorithm, nullptr, 0))) opened.reset();
  return opened;
}

CngHash::CngHash(BCRYPT_ALG_HANDLE algorithm) {
  if (algorithm == nullptr) return;
  if (!succeeded(::BCryptCreateHash(algorithm, hash_.put(), nullptr, 0, nullptr, 0, 0))) hash_.reset();
}

bool CngHash::update(std::span<const std::uint8_t> bytes) {
  while (hash_ && !bytes.empty()) {
    // The length parameter is a 32-bit ULONG, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    const ULONG chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    // Dropping the hash also ends the loop.
    if (!succeeded(::BCryptHashData(hash_.get(), const_cast<PUCHAR>(bytes.data()), chunk, 0))) hash_.reset();
    bytes = bytes.subspan(chunk);
  }
  return hash_.is_valid();
}

bool CngHash::finish(std::span<std::uint8_t> digest) {
  const bool finished =
      hash_ && succeeded(::BCryptFinishHash(hash_.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
  hash_.reset();
  return finished;
}

}  // namespace portable::platform

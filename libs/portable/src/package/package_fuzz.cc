// Fuzz target: read_package and the merge over arbitrary bytes. The input is
// split at its first "|SPLIT|" into a resource and a compiled-in package, so
// the merge sees two packages the fuzzer shapes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "package/entry_name.h"
#include "package/load_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portable::package;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSplit = "|SPLIT|";
  const std::size_t split = text.find(kSplit);
  std::span<const std::uint8_t> resource, compiled(data, size);
  if (split != std::string_view::npos) {
    resource = {data, split};
    compiled = {data + split + kSplit.size(), size - split - kSplit.size()};
  }

  if (auto package = read_package(data, size)) {
    for (const PackageEntry& entry : package->entries) {
      // Views stay inside the input.
      if (entry.payload.data() < data || entry.payload.data() + entry.payload.size() > data + size) __builtin_trap();
      if (entry.digest.size() != kDigestLength) __builtin_trap();
      (void)entry_key(entry.name);
    }
  }

  auto loaded = load_package_from(resource, compiled);
  if (const MergedPackage* merged = loaded ? &*loaded : nullptr) {
    for (const PackageEntry& entry : merged->package.entries) {
      if (!is_contained_name(entry.name) || !is_storable_name(entry.name)) __builtin_trap();
    }
    // Names one folder cannot hold together are valid; their description
    // never fails.
    (void)name_conflicts_text(merged->package.entries);
  }
  return 0;
}

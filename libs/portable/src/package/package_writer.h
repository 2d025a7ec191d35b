// Writes the package container (layout in package.h). Used by the packer and
// by tests that need package bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace portable::package {

struct EntryToWrite {
  std::string_view name;
  std::span<const std::uint8_t> payload;
  std::string_view digest;  // 32 lower-case hexadecimal digits
};

// The package bytes for `entries` in order, then `executable`. Returns an
// empty vector when a name or payload is too long for its 32-bit length
// field or a digest is not 32 bytes.
[[nodiscard]] std::vector<std::uint8_t> write_package(std::span<const EntryToWrite> entries,
                                                      std::string_view executable);

// For a package written piece by piece: the start marker; then per entry
// entry_head(), the payload's bytes and the digest; then package_tail().

// The bytes of a record before its payload: the name's length, the name,
// the payload's length. Empty when the name or `payload_size` is too long
// for its 32-bit length field.
[[nodiscard]] std::vector<std::uint8_t> entry_head(std::string_view name, std::uint64_t payload_size);

// The end marker and the executable path.
[[nodiscard]] std::vector<std::uint8_t> package_tail(std::string_view executable);

}  // namespace portable::package

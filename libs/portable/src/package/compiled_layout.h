// The launcher's compiled-in data, the one description of its layout that
// the launcher's assembly (cmake/compiled_data.S.in, checked against this by
// the tests) and twpack's readers and writers follow.
//
// All of it stands in a section of its own, ".twpkg", so that tools find it
// in the file:
//
//   offset 0   the package's exact length L (8 bytes, little-endian)
//   offset 8   the package's L bytes
//   then, each from the next multiple of 8 and in this order, the slots:
//     the build stamp slot:      "timestamp = ", 20 decimal digits, CR LF
//     the extract folder slot:   "extract folder = ", the name, NUL bytes
//     the package checks slot:   "package checks = ", two checks
//     the program start slot:    "program start = ", its settings and
//                                arguments, NUL bytes
//   each slot as its fixed length (8 bytes, little-endian) and then that
//   many bytes of text. The section's size may be rounded up; the lengths
//   are not.
//
// Launchers of older kits end after the package, after the stamp slot,
// after the extract folder slot or after the package checks slot. Rewriting a slot's text gives a copy
// another value without moving anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace portable::package {

inline constexpr std::string_view kCompiledSectionName = ".twpkg";

// A slot: the text it begins with and its fixed length in bytes.
struct CompiledSlot {
  std::string_view prefix;
  std::size_t length;
};

inline constexpr CompiledSlot kStampSlot{"timestamp = ", 34};
inline constexpr CompiledSlot kExtractFolderSlot{"extract folder = ", 256};
inline constexpr CompiledSlot kPackageChecksSlot{"package checks = ", 50};
inline constexpr CompiledSlot kProgramStartSlot{"program start = ", 4096};

// Where the parts of a ".twpkg" section lie: offsets into the section, of
// each slot's text (after its length field); none for a slot the section
// does not have (nor any slot after it).
struct CompiledLayout {
  std::size_t package_offset = 8;
  std::size_t package_size = 0;
  std::optional<std::size_t> stamp;
  std::optional<std::size_t> extract_folder;
  std::optional<std::size_t> package_checks;
  std::optional<std::size_t> program_start;
};

// The layout of `section`; std::nullopt when it is too short for the
// package's length field or the length runs past its end. A slot is found
// when its length field holds its fixed length and its text begins with its
// prefix; what the text holds after the prefix is for its reader to judge.
[[nodiscard]] std::optional<CompiledLayout> compiled_layout(std::span<const std::uint8_t> section) noexcept;

}  // namespace portable::package

// The headers of a Windows PE image, with no help from the system: the
// layout, the offsets of the fields the editor touches, one pair of
// functions for a section table entry, and read-only looks at any image.
//
// Layout (integers little-endian):
//   DOS header: "MZ", at 0x3C the u32 offset of the PE header
//   PE header: "PE\0\0", then the COFF header (20 bytes: u16 machine, u16
//     section count, u32 time, u32 symbols, u32 symbol count, u16 optional
//     header size, u16 characteristics), then the optional header (PE32+:
//     magic 0x20B; at 8 SizeOfInitializedData, 32 SectionAlignment, 36
//     FileAlignment, 56 SizeOfImage, 60 SizeOfHeaders, 64 CheckSum, 108 the
//     directory count, 112 the directories: u32 RVA, u32 size each), then
//     the section table (40 bytes each: 8 name, u32 virtual size, u32 RVA,
//     u32 raw size, u32 raw offset, 12 unused here, u32 characteristics)
//   the sections' bytes, each at its raw offset (a FileAlignment multiple)
//   perhaps a certificate table (an Authenticode signature): the security
//     directory holds its file offset, not an RVA; it ends the file
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pe_edit {

// The subsystem an image's optional header names (u16 at offset 68, in PE32
// and PE32+ alike): how the system starts it, with a console or without.
enum class Subsystem { kWindows, kConsole };

// The COFF header's machines, and the optional header's formats (its magic).
inline constexpr std::uint16_t kMachineAmd64 = 0x8664, kMachineI386 = 0x14C, kMachineArm64 = 0xAA64,
                               kMachineArm = 0x1C4;
inline constexpr std::uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;

struct PeSection {
  std::string name;  // up to 8 bytes, without the padding
  std::uint32_t virtual_size = 0, virtual_address = 0, raw_size = 0, raw_offset = 0, characteristics = 0;
};

// The headers of any PE image (PE32 or PE32+, any machine), as far as the
// bytes given to read_pe_headers hold them.
struct PeHeaders {
  std::size_t coff = 0;           // the COFF header's file offset
  std::size_t optional = 0;       // the optional header's
  std::size_t optional_size = 0;  // its size, as the COFF header states it
  std::size_t section_table = 0;  // the section table's file offset
  std::uint16_t machine = 0, magic = 0, characteristics = 0;
  // The COFF header or the optional header's magic lies past the bytes:
  // only the offsets above are set.
  bool cut_short = false;
  std::optional<Subsystem> subsystem;  // none when the optional header is too short to hold it
  std::vector<PeSection> sections;     // the section table's entries that lie in the bytes
  bool sections_whole = false;         // all of them do
  std::uint32_t resource_rva = 0;      // the resource directory's; 0 when there is none

  // The file's characteristics name it a DLL.
  [[nodiscard]] bool is_dll() const { return (characteristics & 0x2000) != 0; }
};

// The headers of `image`: std::nullopt when it does not start like a PE
// image ("MZ", and at the offset 0x3C names a "PE\0\0" header); otherwise
// what the bytes hold of them (see cut_short and sections_whole).
[[nodiscard]] std::optional<PeHeaders> read_pe_headers(std::span<const std::uint8_t> image);

// Offsets in the PE32+ optional header.
inline constexpr std::size_t kSizeOfInitializedData = 8, kEntryPoint = 16, kSectionAlignment = 32, kFileAlignment = 36,
                             kSizeOfImage = 56, kSizeOfHeaders = 60, kCheckSum = 64, kSubsystem = 68,
                             kDirectoryCount = 108;

// Data directory indices; each directory is a u32 RVA and a u32 size.
inline constexpr std::size_t kResourceDirectory = 2, kSecurityDirectory = 4, kRelocationDirectory = 5;
inline constexpr std::size_t kDirectoryEntrySize = 8;

// The subsystem field's values for a windowed and a console program.
inline constexpr std::uint16_t kWindowsSubsystem = 2, kConsoleSubsystem = 3;

// Where the data directories start in an optional header of format `magic`:
// 112 for PE32+, 96 for PE32 (whose ImageBase is 4 bytes shorter and which
// has BaseOfData).
[[nodiscard]] constexpr std::size_t data_directories_offset(std::uint16_t magic) noexcept {
  return magic == kPe32PlusMagic ? 112 : 96;
}

// A section table entry's size.
inline constexpr std::size_t kSectionEntrySize = 40;

// The section table entry at `at` in `bytes`; std::nullopt when its 40 bytes
// do not lie inside them.
[[nodiscard]] std::optional<PeSection> read_section_entry(std::span<const std::uint8_t> bytes, std::size_t at);

// Writes `section` as the entry at `at` (40 bytes, which must lie inside
// `bytes`): its name padded with zeros to 8 bytes, the unused fields left
// as they were.
void write_section_entry(std::span<std::uint8_t> bytes, std::size_t at, const PeSection& section);

// What a section takes in memory: its virtual size, or its raw size when
// the virtual size is 0.
[[nodiscard]] std::uint64_t memory_size(const PeSection& section);

// The index of the section whose memory holds `rva`; std::nullopt when none
// does.
[[nodiscard]] std::optional<std::size_t> section_at(std::span<const PeSection> sections, std::uint32_t rva);

// The file bytes of `length` bytes at `rva`, when one section's raw data
// holds them inside `file`; std::nullopt otherwise.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> at_rva(std::span<const std::uint8_t> file,
                                                                  std::span<const PeSection> sections,
                                                                  std::uint32_t rva, std::uint32_t length);

// The bytes from the resource directory at `rva` to the end of its
// section's raw data inside `file`; std::nullopt when no section holds it.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> directory_bytes(std::span<const std::uint8_t> file,
                                                                           std::span<const PeSection> sections,
                                                                           std::uint32_t rva);

// `value` rounded up to a multiple of `alignment` (not 0).
[[nodiscard]] constexpr std::uint64_t align_up(std::uint64_t value, std::uint32_t alignment) noexcept {
  return (value + alignment - 1) / alignment * alignment;
}

// read_pe_headers' headers when they are whole, section table included
// (neither cut_short nor short of sections); std::nullopt otherwise.
[[nodiscard]] std::optional<PeHeaders> read_whole_pe_headers(std::span<const std::uint8_t> image);

// Read-only looks at any PE image (32-bit too), for list, verify and
// extract. Every offset is checked against the bytes.

// kConsole when `image` names the Windows console subsystem (3), kWindows
// for any other; std::nullopt when it is no PE image or too short to hold
// the field.
[[nodiscard]] std::optional<Subsystem> pe_subsystem(std::span<const std::uint8_t> image) noexcept;

// "console" or "windows", as --subsystem takes it and list names it.
[[nodiscard]] std::string_view subsystem_name(Subsystem subsystem) noexcept;

// True when `image` starts like a PE image ("MZ" and a "PE\0\0" header).
[[nodiscard]] bool is_pe_image(std::span<const std::uint8_t> image) noexcept;

// Where an image's bytes end, as its headers say. `image_end`: the end of
// the headers, of every section's raw data and of the COFF symbol table
// with its strings, when there is one. The certificate table (an
// Authenticode signature), which the security directory names by file
// offset: `signature_size` 0 when there is none.
struct ImageExtent {
  std::uint64_t image_end = 0;
  std::uint64_t signature_offset = 0, signature_size = 0;
};

// The extent of `image`, whose bytes may end anywhere (a file cut short);
// std::nullopt when it is no PE image (is_pe_image).
[[nodiscard]] std::optional<ImageExtent> image_extent(std::span<const std::uint8_t> image) noexcept;

// The bytes of the section named `name` in `image`, its virtual size long
// (the exact length of what was put there) but no longer than its raw data;
// std::nullopt when there is none.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> find_section(std::span<const std::uint8_t> image,
                                                                        std::string_view name);

// The bytes of the RCDATA resource named `name` (ASCII, compared without
// case, as the system does), first language; std::nullopt when there is none,
// the directory is damaged or the resource data lies outside the file.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> find_rcdata_resource(std::span<const std::uint8_t> image,
                                                                                std::string_view name);

}  // namespace pe_edit

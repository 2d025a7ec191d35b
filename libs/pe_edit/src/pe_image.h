// A Windows PE32+ image as a model to change and write out again:
// headers, section table and resource tree, with no help from the system.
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
//
// The editor takes only images it can write back whole: the resource
// section is rebuilt from the tree, the sections after it are moved (only the
// one that holds the base relocations may be there), and every field that
// depends on them is recomputed, the checksum last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "resource_tree.h"

namespace twpack {

struct PeSection {
  std::string name;  // up to 8 bytes, without the padding
  std::uint32_t virtual_size = 0, virtual_address = 0, raw_size = 0, raw_offset = 0, characteristics = 0;
};

// An image read for editing. Change `resources`, then write_pe_image.
struct PeImage {
  std::vector<std::uint8_t> file;  // the file's bytes up to the end of its last section
  std::vector<PeSection> sections;
  std::size_t optional_header = 0;  // the optional header's file offset
  std::uint32_t file_alignment = 0, section_alignment = 0;
  std::optional<std::size_t> resource_section;  // index into `sections`; none when the image has no resources
  std::vector<Resource> resources;
  bool was_signed = false;  // a certificate table was left out of `file`
};

// Reads `file` for editing; the resources are copied into the model. Fails
// with a one-line reason, without a file name: not a PE32+ x86-64 image,
// headers or sections that do not fit the file or are out of order, data
// after the last section that is not a certificate table, a damaged resource
// directory, resources that do not start their section or share it with
// other data, a section after the resources that cannot be moved (any but
// the one holding the base relocations, or one that other data points into),
// or an entry point, data directory or relocated page outside the sections
// or in what the rewrite moves (it could land in a new or moved section).
// Bytes between the headers and sections are not part of the model.
[[nodiscard]] Result<PeImage> read_pe_image(std::span<const std::uint8_t> file);

// The bytes of `image` with its resource section rebuilt from `resources`
// (appended as a new last section when it had none), the later section
// moved, and the section table, the resource, base-relocation and security
// directories, SizeOfImage, SizeOfInitializedData and the checksum
// recomputed. No certificate table. Fails with a one-line reason when the
// result would pass the format's 32-bit sizes or a new section finds no room
// in the headers.
[[nodiscard]] Result<std::vector<std::uint8_t>> write_pe_image(const PeImage& image);

// write_pe_image's file for an image one of whose resources has its bytes
// outside (Resource::outside_size): `bytes` holds the file but those, which
// belong at `outside_at`; the CheckSum field, at `checksum_at`, is left 0
// (PeChecksum gives it once the whole file went through it).
struct PeImageLayout {
  std::vector<std::uint8_t> bytes;
  std::size_t outside_at = 0;
  std::uint64_t outside_size = 0;
  std::size_t checksum_at = 0;
};
[[nodiscard]] Result<PeImageLayout> lay_out_pe_image(const PeImage& image);

// The system's image checksum (see pe_checksum) over a file handed over in
// order, a piece at a time.
class PeChecksum {
 public:
  void add(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::uint32_t finish() const;

 private:
  std::uint64_t sum_ = 0;     // folded to 16 bits after every word
  std::uint64_t length_ = 0;  // bytes added
  std::uint32_t low_ = 0;     // the first byte of a word not yet whole
};

// The bytes of the section named `name`, its virtual size long (the exact
// length of what was put there) but no longer than its raw data; std::nullopt
// when there is none.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> section_bytes(const PeImage& image, std::string_view name);

// The system's image checksum of `file` (CheckSumMappedFile): the 16-bit
// words summed with their carries folded back in, the four bytes at
// `checksum_offset` counted as zero, plus the file's length.
[[nodiscard]] std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset);

// The file offset of the CheckSum field, or std::nullopt when `file` is no
// PE32+ image.
[[nodiscard]] std::optional<std::size_t> checksum_offset(std::span<const std::uint8_t> file);

// Read-only looks at any PE image (32-bit too), for list, verify and
// extract. Every offset is checked against the bytes.

// The subsystem an image's optional header names (u16 at offset 68, in PE32
// and PE32+ alike): how the system starts it, with a console or without.
enum class Subsystem { kWindows, kConsole };

// kConsole when `image` names the Windows console subsystem (3), kWindows
// for any other; std::nullopt when it is no PE image or too short to hold
// the field.
[[nodiscard]] std::optional<Subsystem> pe_subsystem(std::span<const std::uint8_t> image) noexcept;

// "console" or "windows", as --subsystem takes it and list names it.
[[nodiscard]] std::string_view subsystem_name(Subsystem subsystem) noexcept;

// Sets the subsystem field of `image` (GUI 2 or console 3); write_pe_image
// recomputes the checksum.
void set_subsystem(PeImage& image, Subsystem subsystem);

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

// As section_bytes, straight from the file's bytes.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> find_section(std::span<const std::uint8_t> image,
                                                                       std::string_view name);

// The bytes of the RCDATA resource named `name` (ASCII, compared without
// case, as the system does), first language; std::nullopt when there is none,
// the directory is damaged or the resource data lies outside the file.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> find_rcdata_resource(std::span<const std::uint8_t> image,
                                                                               std::string_view name);

}  // namespace twpack

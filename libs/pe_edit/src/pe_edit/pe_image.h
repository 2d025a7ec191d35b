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

#include "pe_edit/resource_tree.h"
#include "platform/result.h"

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

// The most a program image may take for Windows to load it: 2 GiB.
inline constexpr std::uint64_t kLargestLoadableImage = std::uint64_t{1} << 31;

// The limit as messages name it: "the 2147483648 bytes (2 GiB) Windows loads
// as a program".
[[nodiscard]] std::string loadable_limit_text();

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
[[nodiscard]] portable::Result<PeImage> read_pe_image(std::span<const std::uint8_t> file);

// The bytes of `image` with its resource section rebuilt from `resources`
// (appended as a new last section when it had none), the later section
// moved, and the section table, the resource, base-relocation and security
// directories, SizeOfImage, SizeOfInitializedData and the checksum
// recomputed. No certificate table. Fails with a one-line reason when the
// result would pass the format's 32-bit sizes or a new section finds no room
// in the headers.
[[nodiscard]] portable::Result<std::vector<std::uint8_t>> write_pe_image(const PeImage& image);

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
[[nodiscard]] portable::Result<PeImageLayout> lay_out_pe_image(const PeImage& image);

// Puts `checksum` (PeChecksum over the whole file, the outside bytes
// included) into `layout`'s CheckSum field.
void set_checksum(PeImageLayout& layout, std::uint32_t checksum);

// The system's image checksum (CheckSumMappedFile) over a file handed over
// in order, a piece at a time: the 16-bit words summed with their carries
// folded back in, plus the file's length. The CheckSum field itself is
// handed over as zeros.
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
// The same bytes, to change in place.
[[nodiscard]] std::optional<std::span<std::uint8_t>> section_bytes(PeImage& image, std::string_view name);

// Whether `image` is a DLL rather than a program.
[[nodiscard]] bool is_dll(const PeImage& image);

// The system's image checksum of `file` (PeChecksum), the four bytes at
// `checksum_offset` counted as zero.
[[nodiscard]] std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset);

// The file offset of the CheckSum field, or std::nullopt when `file` is no
// PE32+ image.
[[nodiscard]] std::optional<std::size_t> checksum_offset(std::span<const std::uint8_t> file);

// Read-only looks at any PE image (32-bit too), for list, verify and
// extract. Every offset is checked against the bytes.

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

}  // namespace pe_edit

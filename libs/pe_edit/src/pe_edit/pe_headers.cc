#include "pe_edit/pe_headers.h"

#include <algorithm>

#include "pe_edit/little_endian.h"
#include "pe_edit/resource_tree.h"

namespace pe_edit {

// What a section takes in memory: its virtual size, or its raw size when
// the virtual size is 0.
std::uint64_t memory_size(const PeSection& section) {
  return section.virtual_size != 0 ? section.virtual_size : section.raw_size;
}

// The file bytes of `length` bytes at `rva`, when one section's raw data
// holds them.
std::optional<std::span<const std::uint8_t>> at_rva(std::span<const std::uint8_t> file,
                                                    std::span<const PeSection> sections, std::uint32_t rva,
                                                    std::uint32_t length) {
  for (const PeSection& section : sections) {
    if (rva < section.virtual_address) continue;
    const std::uint64_t inside = rva - section.virtual_address;
    if (inside + length > std::min<std::uint64_t>(section.raw_size, memory_size(section))) continue;
    const std::uint64_t offset = section.raw_offset + inside;
    if (offset + length > file.size()) return std::nullopt;
    return file.subspan(static_cast<std::size_t>(offset), length);
  }
  return std::nullopt;
}

// The index of the section whose memory holds `rva`.
std::optional<std::size_t> section_at(std::span<const PeSection> sections, std::uint32_t rva) {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (rva >= sections[i].virtual_address && rva - sections[i].virtual_address < memory_size(sections[i])) return i;
  }
  return std::nullopt;
}

// The bytes from the resource directory at `rva` to the end of its section's
// raw data.
std::optional<std::span<const std::uint8_t>> directory_bytes(std::span<const std::uint8_t> file,
                                                             std::span<const PeSection> sections, std::uint32_t rva) {
  const auto index = section_at(sections, rva);
  if (!index) return std::nullopt;
  const PeSection& section = sections[*index];
  const std::uint64_t inside = rva - section.virtual_address;
  if (inside >= section.raw_size || section.raw_offset + inside >= file.size()) return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{section.raw_offset} + section.raw_size, file.size());
  return file.subspan(static_cast<std::size_t>(section.raw_offset + inside),
                      static_cast<std::size_t>(end - section.raw_offset - inside));
}

std::optional<PeSection> read_section_entry(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < kSectionEntrySize) return std::nullopt;
  PeSection section;
  for (std::size_t c = 0; c < 8 && bytes[at + c] != 0; ++c) section.name += static_cast<char>(bytes[at + c]);
  section.virtual_size = *u32_at(bytes, at + 8);
  section.virtual_address = *u32_at(bytes, at + 12);
  section.raw_size = *u32_at(bytes, at + 16);
  section.raw_offset = *u32_at(bytes, at + 20);
  section.characteristics = *u32_at(bytes, at + 36);
  return section;
}

void write_section_entry(std::span<std::uint8_t> bytes, std::size_t at, const PeSection& section) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 8, std::uint8_t{0});
  std::copy(section.name.begin(), section.name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  set_u32(bytes, at + 8, section.virtual_size);
  set_u32(bytes, at + 12, section.virtual_address);
  set_u32(bytes, at + 16, section.raw_size);
  set_u32(bytes, at + 20, section.raw_offset);
  set_u32(bytes, at + 36, section.characteristics);
}

std::optional<PeHeaders> read_pe_headers(std::span<const std::uint8_t> image) {
  if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  const auto pe_offset = u32_at(image, 0x3C);
  if (!pe_offset || u32_at(image, *pe_offset) != 0x00004550u) return std::nullopt;
  PeHeaders headers;
  headers.coff = std::size_t{*pe_offset} + 4;
  headers.optional = headers.coff + 20;
  const auto machine = u16_at(image, headers.coff), section_count = u16_at(image, headers.coff + 2),
             optional_size = u16_at(image, headers.coff + 16), characteristics = u16_at(image, headers.coff + 18),
             magic = u16_at(image, headers.optional);
  if (!machine || !section_count || !optional_size || !characteristics || !magic) {
    headers.cut_short = true;
    return headers;
  }
  headers.machine = *machine;
  headers.magic = *magic;
  headers.characteristics = *characteristics;
  headers.optional_size = *optional_size;
  if (const auto subsystem = u16_at(image, headers.optional + kSubsystem);
      subsystem && *optional_size >= kSubsystem + 2) {
    headers.subsystem = *subsystem == kConsoleSubsystem ? Subsystem::kConsole : Subsystem::kWindows;
  }
  const std::size_t directories = headers.optional + data_directories_offset(*magic);
  if (directories + (kResourceDirectory + 1) * kDirectoryEntrySize <= headers.optional + *optional_size) {
    headers.resource_rva = u32_at(image, directories + kResourceDirectory * kDirectoryEntrySize).value_or(0);
  }
  headers.section_table = headers.optional + *optional_size;
  for (std::size_t i = 0; i < *section_count; ++i) {
    auto section = read_section_entry(image, headers.section_table + i * kSectionEntrySize);
    if (!section) return headers;
    headers.sections.push_back(std::move(*section));
  }
  headers.sections_whole = true;
  return headers;
}

std::optional<PeHeaders> read_whole_pe_headers(std::span<const std::uint8_t> image) {
  auto headers = read_pe_headers(image);
  if (!headers || headers->cut_short || !headers->sections_whole) return std::nullopt;
  return headers;
}

bool is_pe_image(std::span<const std::uint8_t> image) noexcept { return read_whole_pe_headers(image).has_value(); }

std::optional<Subsystem> pe_subsystem(std::span<const std::uint8_t> image) noexcept {
  const auto headers = read_pe_headers(image);
  if (!headers) return std::nullopt;
  return headers->subsystem;
}

std::string_view subsystem_name(Subsystem subsystem) noexcept {
  return subsystem == Subsystem::kConsole ? "console" : "windows";
}

std::optional<ImageExtent> image_extent(std::span<const std::uint8_t> image) noexcept {
  const auto headers = read_whole_pe_headers(image);
  if (!headers) return std::nullopt;
  ImageExtent extent;
  extent.image_end = u32_at(image, headers->optional + kSizeOfHeaders).value_or(0);
  for (const PeSection& section : headers->sections) {
    if (section.raw_size == 0) continue;
    extent.image_end = std::max(extent.image_end, std::uint64_t{section.raw_offset} + section.raw_size);
  }
  // The COFF symbol table, which images with debug information keep after
  // their sections: 18 bytes a symbol, then the strings, led by their size.
  const std::uint32_t symbol_table = u32_at(image, headers->coff + 8).value_or(0);
  if (symbol_table != 0) {
    const std::uint64_t strings = symbol_table + 18 * std::uint64_t{u32_at(image, headers->coff + 12).value_or(0)};
    const std::uint32_t strings_size =
        strings <= image.size() ? u32_at(image, static_cast<std::size_t>(strings)).value_or(4) : 4;
    extent.image_end = std::max(extent.image_end, strings + strings_size);
  }
  const std::size_t security =
      headers->optional + data_directories_offset(headers->magic) + kSecurityDirectory * kDirectoryEntrySize;
  if (security + kDirectoryEntrySize <= headers->optional + headers->optional_size) {
    extent.signature_offset = u32_at(image, security).value_or(0);
    extent.signature_size = u32_at(image, security + 4).value_or(0);
  }
  return extent;
}

std::optional<std::span<const std::uint8_t>> find_section(std::span<const std::uint8_t> image, std::string_view name) {
  const auto headers = read_whole_pe_headers(image);
  if (!headers) return std::nullopt;
  for (const PeSection& section : headers->sections) {
    if (section.name != name) continue;
    const std::uint32_t length = std::min(section.virtual_size, section.raw_size);
    if (std::uint64_t{section.raw_offset} + length > image.size()) return std::nullopt;
    return image.subspan(section.raw_offset, length);
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> find_rcdata_resource(std::span<const std::uint8_t> image,
                                                                  std::string_view name) {
  const auto headers = read_whole_pe_headers(image);
  if (!headers || headers->resource_rva == 0) return std::nullopt;
  const auto tree = directory_bytes(image, headers->sections, headers->resource_rva);
  if (!tree) return std::nullopt;
  const auto leaves = read_resource_directory(*tree);
  if (!leaves) return std::nullopt;
  for (const ResourceLocation& leaf : *leaves) {
    if (leaf.key.type == ResourceName{kRcdataType, {}} && is_named(leaf.key.name, name)) {
      return at_rva(image, headers->sections, leaf.rva, leaf.size);
    }
  }
  return std::nullopt;
}

}  // namespace pe_edit

#include "pe_image.h"

#include <cctype>
#include <vector>

namespace twpack {
namespace {

struct Section {
  std::string_view name;
  std::uint32_t virtual_size, virtual_address, raw_size, raw_offset;
};

// Little-endian reads that say whether they fit.
bool read_u16(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint16_t& value) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return false;
  value = static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  return true;
}

bool read_u32(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint32_t& value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return false;
  value = std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
          (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
  return true;
}

struct Headers {
  std::vector<Section> sections;
  std::uint32_t resource_rva = 0;
};

std::optional<Headers> read_headers(std::span<const std::uint8_t> image) {
  std::uint32_t pe_offset = 0, signature = 0;
  if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  if (!read_u32(image, 0x3C, pe_offset) || !read_u32(image, pe_offset, signature) || signature != 0x00004550) {
    return std::nullopt;
  }
  std::uint16_t section_count = 0, optional_size = 0, magic = 0;
  const std::size_t coff = std::size_t{pe_offset} + 4;
  if (!read_u16(image, coff + 2, section_count) || !read_u16(image, coff + 16, optional_size)) return std::nullopt;
  const std::size_t optional = coff + 20;
  if (!read_u16(image, optional, magic)) return std::nullopt;
  Headers headers;
  // The data directories start at 96 (PE32) or 112 (PE32+); resources are the third.
  const std::size_t directories = optional + (magic == 0x20b ? 112 : 96);
  if (directories + 3 * 8 <= optional + optional_size) (void)read_u32(image, directories + 2 * 8, headers.resource_rva);
  const std::size_t table = optional + optional_size;
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t at = table + i * 40;
    Section section{};
    if (at + 40 > image.size()) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(image.data() + at);
    std::size_t length = 0;
    while (length < 8 && name[length] != '\0') ++length;
    section.name = std::string_view(name, length);
    if (!read_u32(image, at + 8, section.virtual_size) || !read_u32(image, at + 12, section.virtual_address) ||
        !read_u32(image, at + 16, section.raw_size) || !read_u32(image, at + 20, section.raw_offset)) {
      return std::nullopt;
    }
    headers.sections.push_back(section);
  }
  return headers;
}

// The file bytes of `length` bytes at `rva`, when one section holds them.
std::optional<std::span<const std::uint8_t>> at_rva(std::span<const std::uint8_t> image, const Headers& headers,
                                                    std::uint32_t rva, std::uint32_t length) {
  for (const Section& section : headers.sections) {
    if (rva < section.virtual_address) continue;
    const std::uint64_t inside = rva - section.virtual_address;
    if (inside + length > section.raw_size) continue;
    const std::uint64_t offset = section.raw_offset + inside;
    if (offset + length > image.size()) return std::nullopt;
    return image.subspan(static_cast<std::size_t>(offset), length);
  }
  return std::nullopt;
}

}  // namespace

bool is_pe_image(std::span<const std::uint8_t> image) noexcept { return read_headers(image).has_value(); }

std::optional<std::span<const std::uint8_t>> find_section(std::span<const std::uint8_t> image, std::string_view name) {
  const auto headers = read_headers(image);
  if (!headers) return std::nullopt;
  for (const Section& section : headers->sections) {
    if (section.name != name) continue;
    const std::uint32_t length = std::min(section.virtual_size, section.raw_size);
    if (std::uint64_t{section.raw_offset} + length > image.size()) return std::nullopt;
    return image.subspan(section.raw_offset, length);
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> find_rcdata_resource(std::span<const std::uint8_t> image,
                                                                 std::string_view name) {
  const auto headers = read_headers(image);
  if (!headers || headers->resource_rva == 0) return std::nullopt;
  // The resource tree: type, then name, then language; offsets are relative
  // to the tree's start. 64 KiB is far beyond any real directory table.
  const auto tree = [&]() -> std::optional<std::span<const std::uint8_t>> {
    for (const Section& section : headers->sections) {
      if (headers->resource_rva < section.virtual_address) continue;
      const std::uint64_t inside = headers->resource_rva - section.virtual_address;
      if (inside >= section.raw_size) continue;
      const std::uint64_t offset = section.raw_offset + inside;
      if (offset >= image.size()) return std::nullopt;
      return image.subspan(static_cast<std::size_t>(offset),
                           static_cast<std::size_t>(std::min<std::uint64_t>(section.raw_size - inside,
                                                                            image.size() - offset)));
    }
    return std::nullopt;
  }();
  if (!tree) return std::nullopt;

  // Finds the entry of the directory at `directory` that matches; returns
  // its raw OffsetToData field.
  const auto find_entry = [&](std::uint32_t directory, auto&& matches) -> std::optional<std::uint32_t> {
    std::uint16_t named = 0, ids = 0;
    if (!read_u16(*tree, directory + 12, named) || !read_u16(*tree, directory + 14, ids)) return std::nullopt;
    for (std::uint32_t i = 0; i < std::uint32_t{named} + ids; ++i) {
      std::uint32_t entry_name = 0, data = 0;
      if (!read_u32(*tree, directory + 16 + i * 8, entry_name) || !read_u32(*tree, directory + 20 + i * 8, data)) {
        return std::nullopt;
      }
      if (matches(entry_name)) return data;
    }
    return std::nullopt;
  };
  const auto is_name = [&](std::uint32_t entry_name) {
    if ((entry_name & 0x80000000u) == 0) return false;
    const std::uint32_t at = entry_name & 0x7FFFFFFFu;
    std::uint16_t length = 0;
    if (!read_u16(*tree, at, length) || length != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::uint16_t unit = 0;
      if (!read_u16(*tree, at + 2 + 2 * i, unit) || unit > 0x7F ||
          std::toupper(unit) != std::toupper(static_cast<unsigned char>(name[i]))) {
        return false;
      }
    }
    return true;
  };
  const auto type = find_entry(0, [](std::uint32_t entry_name) { return entry_name == 10; });  // RT_RCDATA
  if (!type || (*type & 0x80000000u) == 0) return std::nullopt;
  const auto named = find_entry(*type & 0x7FFFFFFFu, is_name);
  if (!named || (*named & 0x80000000u) == 0) return std::nullopt;
  const auto language = find_entry(*named & 0x7FFFFFFFu, [](std::uint32_t) { return true; });
  if (!language || (*language & 0x80000000u) != 0) return std::nullopt;
  std::uint32_t data_rva = 0, data_size = 0;
  if (!read_u32(*tree, *language, data_rva) || !read_u32(*tree, *language + 4, data_size)) return std::nullopt;
  return at_rva(image, *headers, data_rva, data_size);
}

}  // namespace twpack

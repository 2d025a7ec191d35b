#include "pe_edit/pe_imports.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "pe_edit/little_endian.h"
#include "pe_edit/pe_headers.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;

namespace {

// What the import tables are read through: the machine, the image base,
// the data directories and the sections, to map relative virtual addresses
// to file offsets.
struct Headers {
  std::uint16_t machine = 0;
  std::uint64_t image_base = 0;
  std::size_t directories_at = 0;
  std::uint32_t directory_count = 0;
  std::vector<PeSection> sections;
};

std::optional<Headers> read_headers(std::span<const std::uint8_t> file) {
  const std::optional<PeHeaders> pe = read_pe_headers(file);
  if (!pe || pe->cut_short || !pe->sections_whole) return std::nullopt;
  if (pe->magic != kPe32Magic && pe->magic != kPe32PlusMagic) return std::nullopt;
  const bool is_64 = pe->magic == kPe32PlusMagic;
  Headers headers;
  headers.machine = pe->machine;
  const auto base =
      is_64 ? u64_at(file, pe->optional + 24) : std::optional<std::uint64_t>(u32_at(file, pe->optional + 28));
  const auto count = u32_at(file, pe->optional + (is_64 ? 108 : 92));
  if (!base || !count) return std::nullopt;
  headers.image_base = *base;
  const std::size_t directories = is_64 ? 112 : 96;
  headers.directories_at = pe->optional + directories;
  // No more directories than the optional header holds.
  const std::size_t room = pe->optional_size > directories ? (pe->optional_size - directories) / 8 : 0;
  headers.directory_count = static_cast<std::uint32_t>(std::min<std::uint64_t>({*count, room, 16}));
  headers.sections = pe->sections;
  return headers;
}

// The file offset of `rva`; std::nullopt when no section's bytes in the
// file hold it (or, before the first section, the headers do not).
std::optional<std::size_t> offset_of(const Headers& headers, std::uint64_t rva, std::size_t file_size) {
  for (const PeSection& section : headers.sections) {
    const std::uint64_t extent = std::max(section.virtual_size, section.raw_size);
    if (rva >= section.virtual_address && rva < std::uint64_t{section.virtual_address} + extent) {
      const std::uint64_t within = rva - section.virtual_address;
      if (within >= section.raw_size) return std::nullopt;
      const std::uint64_t offset = std::uint64_t{section.raw_offset} + within;
      if (offset >= file_size) return std::nullopt;
      return static_cast<std::size_t>(offset);
    }
  }
  return std::nullopt;
}

constexpr std::size_t kLongestName = 255;

Result<std::string> name_at(std::span<const std::uint8_t> file, const Headers& headers, std::uint64_t rva) {
  const auto at = offset_of(headers, rva, file.size());
  if (!at) return Failure::message("a DLL name lies outside the file");
  const std::size_t end = std::min(file.size(), *at + kLongestName + 1);
  const auto* begin = file.data() + *at;
  const auto* nul = std::find(begin, file.data() + end, std::uint8_t{0});
  if (nul == file.data() + end) return Failure::message("a DLL name is unterminated or longer than 255 bytes");
  if (nul == begin) return Failure::message("a DLL name is empty");
  return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nul - begin));
}

// The lower-case ASCII form, to tell repeats apart from new names.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Result<PeImports> read_pe_imports(std::span<const std::uint8_t> file) {
  const std::optional<Headers> headers = read_headers(file);
  if (!headers) return Failure::message("it is not a PE image");
  PeImports imports;
  imports.machine = headers->machine;
  std::vector<std::string> seen;
  const auto add = [&](std::string name) -> portable::Status {
    std::string key = lower(name);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return {};
    if (seen.size() == kMostImportedDlls) return Failure::message("it names more than 4096 DLLs");
    seen.push_back(std::move(key));
    imports.dlls.push_back(std::move(name));
    return {};
  };
  // Each table, its descriptor size, the offset of the name's address in a
  // descriptor, and whether it is the delay-load table.
  struct Table {
    std::size_t index;
    std::size_t descriptor_size, name_at;
    bool delay;
  };
  for (const Table table : {Table{1, 20, 12, false}, Table{13, 32, 4, true}}) {
    if (table.index >= headers->directory_count) continue;
    const auto rva = u32_at(file, headers->directories_at + table.index * 8);
    if (!rva || *rva == 0) continue;
    const auto start = offset_of(*headers, *rva, file.size());
    if (!start) return Failure::message("its import table lies outside the file");
    // Up to the all-zero descriptor that ends the table (a name of 0).
    for (std::size_t i = 0;; ++i) {
      if (i > kMostImportedDlls) return Failure::message("it names more than 4096 DLLs");
      const std::size_t at = *start + i * table.descriptor_size;
      const auto name_rva = u32_at(file, at + table.name_at);
      if (!name_rva) return Failure::message("its import table runs past the end of the file");
      if (*name_rva == 0) break;
      std::uint64_t name_address = *name_rva;
      if (table.delay) {
        // An old delay-load descriptor (attribute bit 0 clear) holds
        // virtual addresses rather than relative ones.
        const auto attributes = u32_at(file, at);
        if (attributes && (*attributes & 1) == 0) {
          if (name_address < headers->image_base) return Failure::message("a DLL name lies outside the file");
          name_address -= headers->image_base;
        }
      }
      auto name = name_at(file, *headers, name_address);
      if (!name) return name.failure();
      if (auto added = add(std::move(*name)); !added) return added.failure();
    }
  }
  return imports;
}

}  // namespace pe_edit

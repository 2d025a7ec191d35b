#include "pe_edit/pe_image.h"

#include <algorithm>
#include <string>

#include "pe_edit/little_endian.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;
using portable::Status;

namespace {

bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

struct Directory {
  std::uint32_t rva = 0, size = 0;
};

// What read_pe_image's steps share: the file, what they found in it so far,
// and the image they fill in.
struct Reading {
  explicit Reading(std::span<const std::uint8_t> file) : file(file) {}

  std::span<const std::uint8_t> file;
  PeHeaders headers;
  std::vector<Directory> directories;
  std::uint32_t header_size = 0;
  std::uint64_t data_end = 0;                     // the end of the last section's raw data
  std::optional<std::size_t> relocation_section;  // a section after the resources that holds them
  PeImage image;

  // The index of the resource section, or the section count when there is none.
  [[nodiscard]] std::size_t resources_at() const { return image.resource_section.value_or(image.sections.size()); }
};

// A PE image at all, and one for x86-64 in the PE32+ format.
Status read_pe32_plus_headers(Reading& reading) {
  auto headers = read_whole_pe_headers(reading.file);
  if (!headers) return Failure::message("it is not a PE image");
  if (headers->machine != kMachineAmd64 || headers->magic != kPe32PlusMagic) {
    return Failure::message("it is not a 64-bit (PE32+ x86-64) image");
  }
  reading.headers = std::move(*headers);
  reading.image.optional_header = reading.headers.optional;
  reading.image.sections = reading.headers.sections;
  return {};
}

// The data directories, at least up to the base relocations' and no more
// than the format has, inside the optional header.
Status read_data_directories(Reading& reading) {
  const std::size_t optional = reading.headers.optional;
  const auto directory_count = u32_at(reading.file, optional + kDirectoryCount);
  if (!directory_count || *directory_count > 16 || *directory_count <= kRelocationDirectory ||
      reading.headers.optional_size <
          data_directories_offset(kPe32PlusMagic) + kDirectoryEntrySize * *directory_count) {
    return Failure::message("its optional header is damaged");
  }
  for (std::size_t i = 0; i < *directory_count; ++i) {
    const std::size_t at = optional + data_directories_offset(kPe32PlusMagic) + kDirectoryEntrySize * i;
    reading.directories.push_back({u32_at(reading.file, at).value_or(0), u32_at(reading.file, at + 4).value_or(0)});
  }
  return {};
}

// Alignments the format allows. The fields lie before the directory count,
// which was read.
Status read_alignments(Reading& reading) {
  const std::size_t optional = reading.headers.optional;
  PeImage& image = reading.image;
  image.file_alignment = *u32_at(reading.file, optional + kFileAlignment);
  image.section_alignment = *u32_at(reading.file, optional + kSectionAlignment);
  reading.header_size = *u32_at(reading.file, optional + kSizeOfHeaders);
  if (!is_power_of_two(image.file_alignment) || image.file_alignment < 0x200 || image.file_alignment > 0x10000 ||
      !is_power_of_two(image.section_alignment) || image.section_alignment < image.file_alignment) {
    return Failure::message("its section or file alignment is not one the format allows");
  }
  return {};
}

// Between 1 and 96 sections (the most the system loads), and the headers,
// section table included, inside the file.
Status check_section_table(Reading& reading) {
  const std::vector<PeSection>& sections = reading.image.sections;
  const std::size_t table_end = reading.headers.section_table + sections.size() * kSectionEntrySize;
  if (sections.empty() || sections.size() > 96) return Failure::message("it has no or too many sections");
  if (reading.header_size > reading.file.size() || table_end > reading.header_size) {
    return Failure::message("its headers do not fit the file");
  }
  return {};
}

// Sections in ascending order, in memory and in the file, none overlapping,
// each inside the file and below 4 GiB.
Status check_section_order(Reading& reading) {
  const PeImage& image = reading.image;
  std::uint64_t next_address = align_up(reading.header_size, image.section_alignment);
  reading.data_end = reading.header_size;
  for (const PeSection& section : image.sections) {
    if (section.virtual_address < next_address || section.virtual_address % image.section_alignment != 0) {
      return Failure::message("its section " + section.name + " is out of order in memory");
    }
    next_address = align_up(std::uint64_t{section.virtual_address} + memory_size(section), image.section_alignment);
    if (next_address > 0xFFFFFFFFu) return Failure::message("its section " + section.name + " passes 4 GiB");
    if (section.raw_size == 0) continue;
    if (section.raw_offset < reading.data_end || section.raw_offset % image.file_alignment != 0 ||
        std::uint64_t{section.raw_offset} + section.raw_size > reading.file.size()) {
      return Failure::message("its section " + section.name + " does not fit the file in order");
    }
    reading.data_end = std::uint64_t{section.raw_offset} + section.raw_size;
  }
  return {};
}

// After the sections only a certificate table may follow; signing tools pad
// before and after it to eight bytes. The image keeps the file up to the
// end of its sections.
Status keep_sections_and_signature(Reading& reading) {
  const std::span<const std::uint8_t> file = reading.file;
  const Directory certificates =
      reading.directories.size() > kSecurityDirectory ? reading.directories[kSecurityDirectory] : Directory{};
  if (certificates.size != 0) {
    const std::uint64_t end = std::uint64_t{certificates.rva} + certificates.size;
    if (certificates.rva < reading.data_end || certificates.rva - reading.data_end >= 8 || end > file.size() ||
        file.size() - end >= 8) {
      return Failure::message("its signature is not where the format puts it (at the end of the file)");
    }
    reading.image.was_signed = true;
  } else if (file.size() > reading.data_end) {
    return Failure::message("it has data after its last section that is not a signature");
  }
  reading.image.file.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(reading.data_end));
  return {};
}

// The resources, copied into the model: a directory at the start of a
// section that holds nothing else (checked with the other directories),
// whose leaves lie in the file.
Status read_resources(Reading& reading) {
  PeImage& image = reading.image;
  const Directory resources = reading.directories[kResourceDirectory];
  if (resources.rva == 0) return {};
  image.resource_section = section_at(image.sections, resources.rva);
  if (!image.resource_section || image.sections[*image.resource_section].virtual_address != resources.rva) {
    return Failure::message("its resource directory does not start a section");
  }
  const auto tree = directory_bytes(image.file, image.sections, resources.rva);
  if (!tree) return Failure::message("its resource directory lies outside the file");
  auto leaves = read_resource_directory(*tree);
  if (!leaves) return leaves.failure();
  std::uint64_t total = 0;
  for (ResourceLocation& leaf : *leaves) {
    const auto bytes = at_rva(image.file, image.sections, leaf.rva, leaf.size);
    if (!bytes) return Failure::message("the resource directory is damaged: a resource lies outside the file");
    total += leaf.size;
    // Resources that share their bytes could make a copy larger than the file.
    if (total > reading.file.size()) return Failure::message("the resource directory is damaged: resources overlap");
    image.resources.push_back({std::move(leaf.key), {bytes->begin(), bytes->end()}, leaf.code_page});
  }
  return {};
}

// The checks below keep the rewrite from moving or dropping anything that
// other data points into: the resource section is dropped and rebuilt, the
// sections after it move. Only the base relocations may move, as their
// directory is rewritten; their blocks name pages, which must all lie
// before the move. Without resources a new section goes last and nothing
// moves. Either way every RVA must lie in the headers or in a section: one
// elsewhere (past the last section, or in the space a section's alignment
// leaves) could land in the new or moved sections.

// The entry point, in the headers or a section the rewrite keeps in place.
Status check_entry_point(Reading& reading) {
  const auto entry_point = u32_at(reading.file, reading.headers.optional + kEntryPoint).value_or(0);
  if (entry_point == 0) return {};
  const auto index = section_at(reading.image.sections, entry_point);
  if (entry_point >= reading.header_size && !index)
    return Failure::message("its entry point lies outside its sections");
  if (index && *index >= reading.resources_at()) {
    return Failure::message("its entry point lies in a section twpack would move");
  }
  return {};
}

// Every data directory but the resources' and the signature's, in the
// headers or a section; none in the resource section, and after it only the
// base relocations, wholly inside their section (which is noted).
Status check_data_directories(Reading& reading) {
  const std::vector<PeSection>& sections = reading.image.sections;
  const std::size_t resources_at = reading.resources_at();
  for (std::size_t i = 0; i < reading.directories.size(); ++i) {
    const Directory directory = reading.directories[i];
    if (i == kSecurityDirectory || i == kResourceDirectory || directory.rva == 0) continue;
    const auto index = section_at(sections, directory.rva);
    if (!index && directory.rva >= reading.header_size) {
      return Failure::message("its data directory " + std::to_string(i) + " points outside its sections");
    }
    if (!index || *index < resources_at) continue;
    if (*index == resources_at) {
      return Failure::message("its resource section holds other data too (data directory " + std::to_string(i) + ")");
    }
    if (i != kRelocationDirectory) {
      return Failure::message("its section " + sections[*index].name +
                              " after the resources cannot be moved (data directory " + std::to_string(i) +
                              " points into it)");
    }
    const PeSection& section = sections[*index];
    if (std::uint64_t{directory.rva} + directory.size > section.virtual_address + memory_size(section)) {
      return Failure::message("its base relocations run past their section");
    }
    reading.relocation_section = index;
  }
  return {};
}

// After the resources, no section but the base relocations'.
Status check_sections_after_resources(Reading& reading) {
  const std::vector<PeSection>& sections = reading.image.sections;
  for (std::size_t i = reading.resources_at() + 1; i < sections.size(); ++i) {
    if (i != reading.relocation_section) {
      return Failure::message("its section " + sections[i].name +
                              " after the resources cannot be moved (only the base relocations can)");
    }
  }
  return {};
}

// The relocations' pages all before what is rebuilt or moved (or, without
// resources, before where the new section goes).
Status check_relocated_pages(Reading& reading) {
  const PeImage& image = reading.image;
  const PeSection& last = image.sections.back();
  const std::uint64_t moved_from =
      image.resource_section
          ? image.sections[reading.resources_at()].virtual_address
          : align_up(std::uint64_t{last.virtual_address} + memory_size(last), image.section_alignment);
  const Directory relocations = reading.directories[kRelocationDirectory];
  if (relocations.rva == 0) return {};
  const auto blocks = at_rva(image.file, image.sections, relocations.rva, relocations.size);
  if (!blocks) return Failure::message("its base relocations lie outside the file");
  for (std::size_t at = 0; at + 8 <= blocks->size();) {
    const std::uint32_t page = *u32_at(*blocks, at), size = *u32_at(*blocks, at + 4);
    if (size < 8) break;
    if (page >= moved_from) return Failure::message("its base relocations patch a section twpack would move");
    at += size;
  }
  return {};
}

}  // namespace

Result<PeImage> read_pe_image(std::span<const std::uint8_t> file) {
  // Each step fails with one of the refusals the contract lists; the first
  // that fails gives the reason.
  static constexpr Status (*kSteps[])(Reading&) = {
      read_pe32_plus_headers, read_data_directories,          read_alignments,       check_section_table,
      check_section_order,    keep_sections_and_signature,    read_resources,        check_entry_point,
      check_data_directories, check_sections_after_resources, check_relocated_pages,
  };
  Reading reading(file);
  for (const auto step : kSteps) {
    if (Status done = step(reading); !done) return done.failure();
  }
  return std::move(reading.image);
}

std::string loadable_limit_text() {
  return "the " + std::to_string(kLargestLoadableImage) + " bytes (2 GiB) Windows loads as a program";
}

std::optional<std::span<const std::uint8_t>> section_bytes(const PeImage& image, std::string_view name) {
  return find_section(image.file, name);
}

std::optional<std::span<std::uint8_t>> section_bytes(PeImage& image, std::string_view name) {
  const auto bytes = find_section(image.file, name);
  if (!bytes) return std::nullopt;
  return std::span(image.file).subspan(static_cast<std::size_t>(bytes->data() - image.file.data()), bytes->size());
}

bool is_dll(const PeImage& image) {
  const auto headers = read_pe_headers(image.file);
  return headers && headers->is_dll();
}

void set_subsystem(PeImage& image, Subsystem subsystem) {
  set_u16(image.file, image.optional_header + kSubsystem,
          subsystem == Subsystem::kConsole ? kConsoleSubsystem : kWindowsSubsystem);
}

}  // namespace pe_edit

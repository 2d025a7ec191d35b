#include "pe_edit/pe_image.h"

#include <algorithm>
#include <string>

#include "pe_edit/little_endian.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;
using portable::Status;
namespace {

constexpr std::size_t kSectionEntry = 40;
constexpr std::uint32_t kInitializedData = 0x40;
constexpr std::uint32_t kMemoryRead = 0x40000000;

// Offsets in the optional header of PE32+.
constexpr std::size_t kSizeOfInitializedData = 8, kSectionAlignment = 32, kFileAlignment = 36, kSizeOfImage = 56,
                      kSizeOfHeaders = 60, kCheckSum = 64, kDirectoryCount = 108, kDirectories = 112;
constexpr std::size_t kEntryPoint = 16;
constexpr std::size_t kSubsystem = 68;
constexpr std::uint16_t kWindowsSubsystem = 2, kConsoleSubsystem = 3;

// Data directory indices.
constexpr std::size_t kResourceDirectory = 2, kSecurityDirectory = 4, kRelocationDirectory = 5;

// The headers whole, section table included: enough for the read-only
// looks, which take any PE image.
std::optional<PeHeaders> read_headers(std::span<const std::uint8_t> image) {
  auto headers = read_pe_headers(image);
  if (!headers || headers->cut_short || !headers->sections_whole) return std::nullopt;
  return headers;
}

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

std::uint64_t align_up(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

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
  auto headers = read_headers(reading.file);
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
      reading.headers.optional_size < kDirectories + 8 * std::size_t{*directory_count}) {
    return Failure::message("its optional header is damaged");
  }
  for (std::size_t i = 0; i < *directory_count; ++i) {
    const std::size_t at = optional + kDirectories + 8 * i;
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
  const std::size_t table_end = reading.headers.section_table + sections.size() * kSectionEntry;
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

namespace {

// What lay_out_pe_image's steps work out in turn: the new section table, the
// resource section's bytes, where the moved sections go, and the bytes.
struct Rewrite {
  Rewrite(const PeImage& image, PeHeaders headers) : image(image), headers(std::move(headers)) {}

  const PeImage& image;
  PeHeaders headers;  // as image.file has them
  std::uint32_t header_size = 0;
  std::vector<PeSection> sections;  // the new section table
  std::size_t resources_at = 0;     // the resource section's index in it
  std::vector<std::uint8_t> tree;   // the resource section's bytes but the outside ones
  std::size_t outside_at = 0;       // where in `tree` the outside bytes belong
  std::uint64_t outside_size = 0;
  std::uint32_t old_moved_address = 0;  // the first section after the resources' address before; 0 when none
  std::int64_t address_shift = 0;       // how far that section and those after it move in memory
  std::uint64_t image_end = 0;          // SizeOfImage
  std::uint64_t data_end = 0;           // the end of the last section's raw data
  std::vector<std::uint8_t> out;

  // The resource section's size, with the bytes that are not held.
  [[nodiscard]] std::uint64_t tree_size() const { return tree.size() + outside_size; }
};

// The resource section: the one there was, or a new last one (when the
// section table has room for it).
Status choose_resource_section(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  rewrite.sections = image.sections;
  if (image.resource_section) {
    rewrite.resources_at = *image.resource_section;
    return {};
  }
  rewrite.resources_at = rewrite.sections.size();
  const std::size_t table_end = rewrite.headers.section_table + (rewrite.sections.size() + 1) * kSectionEntry;
  if (table_end > rewrite.header_size) return Failure::message("its headers have no room for a resource section");
  const PeSection& last = rewrite.sections.back();
  PeSection added;
  added.name = ".rsrc";
  added.virtual_address = static_cast<std::uint32_t>(
      align_up(std::uint64_t{last.virtual_address} + memory_size(last), image.section_alignment));
  added.characteristics = kInitializedData | kMemoryRead;
  rewrite.sections.push_back(added);
  return {};
}

// The resource section's bytes, built from the model's resources at its address.
void build_resource_tree(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  rewrite.tree = write_resource_section(image.resources, rewrite.sections[rewrite.resources_at].virtual_address,
                                        &rewrite.outside_at);
  for (const Resource& resource : image.resources) rewrite.outside_size += resource.outside_size;
}

// The resource section and those after it get new places: in memory right
// after one another, in the file each on the file alignment; nothing may
// pass 4 GiB.
Status place_moved_sections(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  std::vector<PeSection>& sections = rewrite.sections;
  const std::size_t resources_at = rewrite.resources_at;
  rewrite.data_end = rewrite.header_size;
  for (std::size_t i = 0; i < resources_at; ++i) {
    if (sections[i].raw_size != 0) rewrite.data_end = std::uint64_t{sections[i].raw_offset} + sections[i].raw_size;
  }
  rewrite.old_moved_address = resources_at + 1 < sections.size() ? sections[resources_at + 1].virtual_address : 0;
  rewrite.image_end = sections[resources_at].virtual_address;
  for (std::size_t i = resources_at; i < sections.size(); ++i) {
    PeSection& section = sections[i];
    if (i == resources_at) {
      section.virtual_size = static_cast<std::uint32_t>(std::min<std::size_t>(rewrite.tree_size(), 0xFFFFFFFFu));
      section.raw_size = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(align_up(rewrite.tree_size(), image.file_alignment), 0xFFFFFFFFu));
      if (rewrite.tree_size() > 0xFFFFFFFFu - section.virtual_address) {
        return Failure::message("its resources would pass 4 GiB");
      }
    } else {
      if (i == resources_at + 1) {
        rewrite.address_shift = static_cast<std::int64_t>(rewrite.image_end) - rewrite.old_moved_address;
      }
      section.virtual_address = static_cast<std::uint32_t>(section.virtual_address + rewrite.address_shift);
    }
    rewrite.image_end =
        align_up(std::uint64_t{section.virtual_address} + memory_size(section), image.section_alignment);
    if (rewrite.image_end > 0xFFFFFFFFu) return Failure::message("the image would pass 4 GiB");
    if (section.raw_size != 0) {
      section.raw_offset = static_cast<std::uint32_t>(align_up(rewrite.data_end, image.file_alignment));
      rewrite.data_end = std::uint64_t{section.raw_offset} + section.raw_size;
      if (rewrite.data_end > 0xFFFFFFFFu) return Failure::message("the image would pass 4 GiB");
    }
  }
  return {};
}

// Windows loads no program image of 2 GiB or more.
Status check_loadable_size(const Rewrite& rewrite) {
  if (rewrite.image_end >= kLargestLoadableImage || rewrite.data_end >= kLargestLoadableImage) {
    return Failure::message("the image would take " +
                            std::to_string(std::max<std::uint64_t>(rewrite.image_end, rewrite.data_end)) +
                            " bytes, more than " + loadable_limit_text());
  }
  return {};
}

// The bytes: the headers as they were, each section's data at its place,
// zeros between (nothing outside the headers and sections is kept). The
// outside bytes are not in `out`: what follows them is that much nearer its
// start.
void copy_headers_and_sections(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  const std::vector<PeSection>& sections = rewrite.sections;
  std::vector<std::uint8_t>& out = rewrite.out;
  out.assign(static_cast<std::size_t>(rewrite.data_end - rewrite.outside_size), 0);
  std::copy_n(image.file.begin(), rewrite.header_size, out.begin());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i == rewrite.resources_at) {
      std::copy(rewrite.tree.begin(), rewrite.tree.end(), out.begin() + sections[i].raw_offset);
    } else if (sections[i].raw_size != 0) {
      const PeSection& old = image.sections[i];
      const std::size_t at = sections[i].raw_offset - (i > rewrite.resources_at ? rewrite.outside_size : 0);
      std::copy_n(image.file.begin() + old.raw_offset, old.raw_size, out.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
}

// The section table and the fields that follow from it: the section count
// and SizeOfInitializedData.
void write_section_table(Rewrite& rewrite) {
  std::vector<std::uint8_t>& out = rewrite.out;
  set_u16(out, rewrite.headers.coff + 2, static_cast<std::uint16_t>(rewrite.sections.size()));
  std::uint64_t initialized_data = 0;
  for (std::size_t i = 0; i < rewrite.sections.size(); ++i) {
    const PeSection& section = rewrite.sections[i];
    const std::size_t at = rewrite.headers.section_table + i * kSectionEntry;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), 8, std::uint8_t{0});
    std::copy(section.name.begin(), section.name.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    set_u32(out, at + 8, section.virtual_size);
    set_u32(out, at + 12, section.virtual_address);
    set_u32(out, at + 16, section.raw_size);
    set_u32(out, at + 20, section.raw_offset);
    set_u32(out, at + 36, section.characteristics);
    if ((section.characteristics & kInitializedData) != 0) initialized_data += section.raw_size;
  }
  set_u32(out, rewrite.image.optional_header + kSizeOfInitializedData,
          static_cast<std::uint32_t>(std::min<std::uint64_t>(initialized_data, 0xFFFFFFFFu)));
}

// SizeOfImage, the resource directory, no security directory, the base
// relocations where they moved, and the checksum 0 until it is known.
void write_image_fields(Rewrite& rewrite) {
  std::vector<std::uint8_t>& out = rewrite.out;
  const std::size_t optional = rewrite.image.optional_header;
  const PeSection& resource_section = rewrite.sections[rewrite.resources_at];
  set_u32(out, optional + kSizeOfImage, static_cast<std::uint32_t>(rewrite.image_end));
  const std::size_t directories = optional + kDirectories;
  set_u32(out, directories + 8 * kResourceDirectory, resource_section.virtual_address);
  set_u32(out, directories + 8 * kResourceDirectory + 4, static_cast<std::uint32_t>(rewrite.tree_size()));
  set_u32(out, directories + 8 * kSecurityDirectory, 0);
  set_u32(out, directories + 8 * kSecurityDirectory + 4, 0);
  const std::uint32_t relocations = *u32_at(out, directories + 8 * kRelocationDirectory);
  if (relocations != 0 && rewrite.old_moved_address != 0 && relocations >= rewrite.old_moved_address) {
    set_u32(out, directories + 8 * kRelocationDirectory,
            static_cast<std::uint32_t>(relocations + rewrite.address_shift));
  }
  set_u32(out, optional + kCheckSum, 0);
}

}  // namespace

std::string loadable_limit_text() {
  return "the " + std::to_string(kLargestLoadableImage) + " bytes (2 GiB) Windows loads as a program";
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
  // The directories start at 96 (PE32) or 112 (PE32+); resources are the third.
  const std::size_t directories = headers.optional + (*magic == kPe32PlusMagic ? 112 : 96);
  if (directories + std::size_t{3} * 8 <= headers.optional + *optional_size) {
    headers.resource_rva = u32_at(image, directories + std::size_t{2} * 8).value_or(0);
  }
  headers.section_table = headers.optional + *optional_size;
  for (std::size_t i = 0; i < *section_count; ++i) {
    const std::size_t at = headers.section_table + i * kSectionEntry;
    if (at + kSectionEntry > image.size()) return headers;
    PeSection section;
    for (std::size_t c = 0; c < 8 && image[at + c] != 0; ++c) section.name += static_cast<char>(image[at + c]);
    section.virtual_size = *u32_at(image, at + 8);
    section.virtual_address = *u32_at(image, at + 12);
    section.raw_size = *u32_at(image, at + 16);
    section.raw_offset = *u32_at(image, at + 20);
    section.characteristics = *u32_at(image, at + 36);
    headers.sections.push_back(std::move(section));
  }
  headers.sections_whole = true;
  return headers;
}

Result<PeImageLayout> lay_out_pe_image(const PeImage& image) {
  const auto headers = read_headers(image.file);
  if (!headers) return Failure::message("its headers are damaged");
  Rewrite rewrite(image, *headers);
  rewrite.header_size = *u32_at(image.file, image.optional_header + kSizeOfHeaders);
  if (Status placed = choose_resource_section(rewrite); !placed) return placed.failure();
  build_resource_tree(rewrite);
  if (Status placed = place_moved_sections(rewrite); !placed) return placed.failure();
  if (Status loadable = check_loadable_size(rewrite); !loadable) return loadable.failure();
  copy_headers_and_sections(rewrite);
  write_section_table(rewrite);
  write_image_fields(rewrite);
  const PeSection& resource_section = rewrite.sections[rewrite.resources_at];
  return PeImageLayout{std::move(rewrite.out), resource_section.raw_offset + rewrite.outside_at, rewrite.outside_size,
                       image.optional_header + kCheckSum};
}

Result<std::vector<std::uint8_t>> write_pe_image(const PeImage& image) {
  auto layout = lay_out_pe_image(image);
  if (!layout) return layout.failure();
  if (layout->outside_size != 0) return Failure::message("a resource's bytes are not held");
  set_u32(layout->bytes, layout->checksum_at, pe_checksum(layout->bytes, layout->checksum_at));
  return std::move(layout->bytes);
}

void PeChecksum::add(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (length_++ % 2 == 0) {
      low_ = byte;
      continue;
    }
    sum_ += low_ | (std::uint32_t{byte} << 8);
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
}

std::uint32_t PeChecksum::finish() const {
  std::uint64_t sum = sum_;
  if (length_ % 2 != 0) {
    sum += low_;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + length_);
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

std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset) {
  PeChecksum checksum;
  if (checksum_offset >= file.size()) {
    checksum.add(file);
    return checksum.finish();
  }
  constexpr std::uint8_t kZeros[4] = {};
  const std::size_t field = std::min<std::size_t>(4, file.size() - checksum_offset);
  checksum.add(file.first(checksum_offset));
  checksum.add(std::span(kZeros, field));
  checksum.add(file.subspan(checksum_offset + field));
  return checksum.finish();
}

void set_checksum(PeImageLayout& layout, std::uint32_t checksum) {
  set_u32(layout.bytes, layout.checksum_at, checksum);
}

std::optional<std::size_t> checksum_offset(std::span<const std::uint8_t> file) {
  const auto headers = read_headers(file);
  if (!headers || headers->magic != kPe32PlusMagic || headers->optional + kCheckSum + 4 > file.size())
    return std::nullopt;
  return headers->optional + kCheckSum;
}

bool is_pe_image(std::span<const std::uint8_t> image) noexcept { return read_headers(image).has_value(); }

std::optional<Subsystem> pe_subsystem(std::span<const std::uint8_t> image) noexcept {
  const auto headers = read_pe_headers(image);
  if (!headers) return std::nullopt;
  return headers->subsystem;
}

std::string_view subsystem_name(Subsystem subsystem) noexcept {
  return subsystem == Subsystem::kConsole ? "console" : "windows";
}

void set_subsystem(PeImage& image, Subsystem subsystem) {
  set_u16(image.file, image.optional_header + kSubsystem,
          subsystem == Subsystem::kConsole ? kConsoleSubsystem : kWindowsSubsystem);
}

std::optional<ImageExtent> image_extent(std::span<const std::uint8_t> image) noexcept {
  const auto headers = read_headers(image);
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
  const std::size_t directories =
      headers->optional + (headers->magic == kPe32PlusMagic ? kDirectories : kDirectories - 16);
  const std::size_t security = directories + kSecurityDirectory * 8;
  if (security + 8 <= headers->optional + headers->optional_size) {
    extent.signature_offset = u32_at(image, security).value_or(0);
    extent.signature_size = u32_at(image, security + 4).value_or(0);
  }
  return extent;
}

std::optional<std::span<const std::uint8_t>> find_section(std::span<const std::uint8_t> image, std::string_view name) {
  const auto headers = read_headers(image);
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
  const auto headers = read_headers(image);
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
